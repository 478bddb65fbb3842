// JSON5 (json5.org), the format of the project files.

#pragma once

#include <cstdint>
#include <string_view>

#include "json.hpp"

namespace sidlow {

/// What becomes of a member whose name occurs twice in one object.
enum class Repeated : std::uint8_t {
  KeepLast,
  /// Its value answers `is_discarded()`, for a reader that refuses such members.
  Discard,
};

[[nodiscard]] Result<Json> parse_json5_value(std::string_view text,
                                             Repeated repeated = Repeated::KeepLast);

/// Takes the next token off the front of a text that need not be valid JSON5: a string with its
/// quotes, or else one character. Comments and white space are skipped. Empty at the end.
[[nodiscard]] std::string_view take_json5_token(std::string_view& text);

}  // namespace sidlow
