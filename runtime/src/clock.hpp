// Deadlines, and the time of day.

#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace sidlow {

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;
using Deadline = Clock::time_point;

inline constexpr Deadline never = Deadline::max();

[[nodiscard]] inline Deadline after(Duration duration) {
  return Clock::now() + duration;
}

/// The local time now, by a `strftime` pattern in which "%3f" stands for the milliseconds.
[[nodiscard]] std::string local_time(std::string_view pattern);

/// The time since 1970 in the given unit, such as `std::chrono::milliseconds`; 0 before it.
template <class Unit>
[[nodiscard]] typename Unit::rep since_epoch() {
  const auto elapsed = std::chrono::system_clock::now().time_since_epoch();
  return elapsed.count() < 0 ? 0 : std::chrono::duration_cast<Unit>(elapsed).count();
}

}  // namespace sidlow
