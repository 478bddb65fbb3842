// The logging facade, for any thread. Records are dropped until a sink is installed.

#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <source_location>
#include <string_view>
#include <type_traits>

namespace sidlow::log {

enum class Level : std::uint8_t { Error, Warn, Info, Debug };

struct Record {
  Level level;
  std::source_location where;
  std::string_view message;
};

using Sink = void (*)(const Record&);

/// From now on `sink` gets the records of level `max_level` and the more severe ones.
void install(Sink sink, Level max_level);

namespace detail {

/// A checked format text that remembers where it was written.
template <class... Args>
struct Located {
  // NOLINTNEXTLINE(google-explicit-constructor): callers pass a plain literal.
  consteval Located(const char* text, std::source_location here = std::source_location::current())
      : format(text), where(here) {
    static_cast<void>(fmt::format_string<const Args&...>(text));
  }

  std::string_view format;
  std::source_location where;
};

void write(Level level, std::source_location where, std::string_view format,
           fmt::format_args args) noexcept;

}  // namespace detail

template <class... Args>
using Format = detail::Located<std::type_identity_t<Args>...>;

template <class... Args>
void write(Level level, Format<Args...> format, const Args&... args) noexcept {
  detail::write(level, format.where, format.format, fmt::make_format_args(args...));
}

template <class... Args>
void error(Format<Args...> format, const Args&... args) noexcept {
  write(Level::Error, format, args...);
}

template <class... Args>
void warn(Format<Args...> format, const Args&... args) noexcept {
  write(Level::Warn, format, args...);
}

template <class... Args>
void info(Format<Args...> format, const Args&... args) noexcept {
  write(Level::Info, format, args...);
}

}  // namespace sidlow::log
