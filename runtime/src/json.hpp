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

/// Copying a value recurses, so outside text may nest no deeper than this. It leaves room for a UI
/// tree of two thousand levels.
inline constexpr std::size_t max_json_depth = 4096;

[[nodiscard]] Result<Json> parse_json(std::string_view text);

/// "`what` at line 1 column 2", for the byte at `offset`.
[[nodiscard]] std::string at_position(std::string_view what, std::string_view text,
                                      std::size_t offset);

/// The one writer of JSON text, for a value of any depth. Characters outside ASCII stay UTF-8, and
/// each sequence of bytes that is not UTF-8 becomes U+FFFD. A number with a fraction or an
/// exponent is the shortest text that reads back as the same double: 2.5, 5.0, 1e20, 1e-7.
[[nodiscard]] std::string to_compact(const Json& value);
[[nodiscard]] std::string to_compact(const OrderedJson& value);

/// Two spaces of indentation for each level, each element and member on a line of its own.
[[nodiscard]] std::string to_pretty(const Json& value);
[[nodiscard]] std::string to_pretty(const OrderedJson& value);

/// The member of an object; null when there is none or `value` is no object.
[[nodiscard]] const Json& member(const Json& value, std::string_view name);

/// The member, when it is a string.
[[nodiscard]] std::optional<std::string> text_member(const Json& value, std::string_view name);

/// "invalid type: integer `3`, expected a string"
[[nodiscard]] tl::unexpected<std::string> invalid_type(const Json& value,
                                                       std::string_view expected);

}  // namespace sidlow
