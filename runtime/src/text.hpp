// UTF-8 text. Bytes that are not UTF-8 are safe to pass to every function here.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sidlow::text {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Decoded {
  enum class Status : std::uint8_t { Valid, Invalid, Incomplete };

  Status status;
  char32_t code_point;  ///< `replacement_character` unless valid.
  std::size_t length;   ///< At least 1.
};

/// The first character of a text that is not empty.
[[nodiscard]] Decoded decode(std::string_view bytes);
void append(std::string& text, char32_t code_point);

[[nodiscard]] bool is_utf8(std::string_view bytes);

/// The text, with U+FFFD for each sequence that is not UTF-8.
[[nodiscard]] std::string lossy(std::string_view bytes);

struct Chunk {
  std::string text;
  std::string rest;  ///< The beginning of a character that the next bytes may complete.
};

/// `lossy` for a stream that arrives in pieces.
[[nodiscard]] Chunk decode_utf8_chunk(std::string_view bytes);

/// White space is what Unicode calls so.
[[nodiscard]] bool is_space(char32_t code_point);
[[nodiscard]] std::string_view trim_start(std::string_view text);
[[nodiscard]] std::string_view trim_end(std::string_view text);
[[nodiscard]] std::string_view trim(std::string_view text);

/// The text without the run of these ASCII characters at its end.
[[nodiscard]] std::string_view trim_end(std::string_view text, std::string_view characters);

[[nodiscard]] std::string to_lower(std::string_view text);
[[nodiscard]] std::string to_ascii_lower(std::string_view text);

[[nodiscard]] inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// The system takes a NUL for the end of a path, an argument or a variable.
[[nodiscard]] inline bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

[[nodiscard]] std::string replace_all(std::string_view text, std::string_view from,
                                      std::string_view to);

/// The pieces between the separators, empty ones included.
[[nodiscard]] std::vector<std::string_view> split(std::string_view text, char separator);

/// The pieces between runs of white space.
[[nodiscard]] std::vector<std::string_view> words(std::string_view text);

/// A line ends at LF or CR LF. A line end at the very end starts no further line.
[[nodiscard]] std::vector<std::string_view> lines(std::string_view text);

template <class Texts>
[[nodiscard]] std::string join(const Texts& texts, std::string_view separator) {
  std::string joined;
  std::string_view gap;
  for (const auto& text : texts) {
    joined.append(gap).append(text);
    gap = separator;
  }
  return joined;
}

/// The run of ASCII digits with which the text begins.
[[nodiscard]] inline std::string_view leading_digits(std::string_view text) {
  return text.substr(0, text.find_first_not_of("0123456789"));
}

/// Decimal digits, after an optional "+".
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text);

/// The text in double quotes, with escapes for quotes, backslashes and what cannot be printed.
[[nodiscard]] std::string quote(std::string_view text);

/// `["a", "b"]`
[[nodiscard]] std::string quote_list(const std::vector<std::string>& texts);

/// The text as it must stand between single quotes in a POSIX shell.
[[nodiscard]] std::string escape_single_quotes(std::string_view text);

}  // namespace sidlow::text
