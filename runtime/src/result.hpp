// Failures are values. Nothing is thrown across the borders of a module.

#pragma once

#include <fmt/format.h>

#include <string>
#include <system_error>
#include <tl/expected.hpp>
#include <utility>

namespace sidlow {

/// A value, or a text that says why there is none.
template <class T = void>
using Result = tl::expected<T, std::string>;

/// A value, or an error of the operating system.
template <class T = void>
using IoResult = tl::expected<T, std::error_code>;

/// The failure with this text.
template <class... Args>
[[nodiscard]] tl::unexpected<std::string> fail(fmt::format_string<Args...> format, Args&&... args) {
  return tl::unexpected(fmt::format(format, std::forward<Args>(args)...));
}

/// The failure of `result`, to be returned as the failure of another type of result.
template <class T, class E>
[[nodiscard]] tl::unexpected<E> pass_on(const tl::expected<T, E>& result) {
  return tl::unexpected<E>(result.error());
}

/// The failure with this `errno` value.
[[nodiscard]] tl::unexpected<std::error_code> os_failure(int number);

/// Bytes that had to be text are not UTF-8.
[[nodiscard]] tl::unexpected<std::error_code> invalid_utf8();

/// A stream ended before the bytes that had to follow.
[[nodiscard]] tl::unexpected<std::error_code> early_end();

}  // namespace sidlow

template <>
struct fmt::formatter<std::error_code> : formatter<std::string> {
  auto format(const std::error_code& error, format_context& context) const {
    return formatter<std::string>::format(error.message(), context);
  }
};
