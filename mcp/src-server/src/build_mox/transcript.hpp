// The text of a build tool run, as a run console shows it.

#pragma once

#include <string>
#include <string_view>

namespace sidlow {

/// Removes terminal escape sequences from a text that arrives in pieces. A sequence runs from ESC
/// to the next ASCII letter.
class AnsiFilter {
public:
  void append(std::string& plain, std::string_view piece);

private:
  bool in_escape_ = false;
};

[[nodiscard]] std::string strip_ansi_codes(std::string_view text);

/// The whole of a short transcript; of a long one, the first line and the last fifty.
[[nodiscard]] std::string truncate_log(std::string_view transcript);

}  // namespace sidlow
