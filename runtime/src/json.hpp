// JSON values, read from and written to text without exceptions.

#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace sidlow {

/// Members in the byte order of their names.
using Json = nlohmann::json;

/// Members in the order of insertion, for records that have an order of their own.
using OrderedJson = nlohmann::ordered_json;

/// Copying and writing a value recurse, so outside text may nest no deeper than this. It leaves
/// room for a UI tree of two thousand levels.
inline constexpr std::size_t max_json_depth = 4096;

[[nodiscard]] Result<Json> parse_json(std::string_view text);

/// "`what` at line 1 column 2", for the byte at `offset`.
[[nodiscard]] std::string at_position(std::string_view what, std::string_view text,
                                      std::size_t offset);

/// Bytes that are not UTF-8 are written as U+FFFD.
template <class Value>
[[nodiscard]] std::string to_compact(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

template <class Value>
[[nodiscard]] std::string to_pretty(const Value& value) {
  return value.dump(2, ' ', false, Value::error_handler_t::replace);
}

/// The member of an object; null when there is none or `value` is no object.
[[nodiscard]] const Json& member(const Json& value, std::string_view name);

/// The member, when it is a string.
[[nodiscard]] std::optional<std::string> text_member(const Json& value, std::string_view name);

/// "invalid type: integer `3`, expected a string"
[[nodiscard]] tl::unexpected<std::string> invalid_type(const Json& value,
                                                       std::string_view expected);

}  // namespace sidlow
