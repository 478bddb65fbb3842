#include "clock.hpp"

#include <fmt/format.h>

#include <array>
#include <ctime>

#include "text.hpp"

namespace sidlow {

std::string local_time(std::string_view pattern) {
  const auto milliseconds = since_epoch<std::chrono::milliseconds>();
  const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm parts{};
  localtime_r(&seconds, &parts);

  const auto format = text::replace_all(pattern, "%3f", fmt::format("{:03}", milliseconds % 1000));
  std::array<char, 128> buffer{};
  return {buffer.data(), std::strftime(buffer.data(), buffer.size(), format.c_str(), &parts)};
}

}  // namespace sidlow
