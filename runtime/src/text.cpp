/*
 * Decodes, cleans, trims, splits and quotes UTF-8 held in plain byte strings. The functions that
 * work by character step through the text with decode, which takes at least one byte per call, so
 * their loops advance even over malformed input, which they see as U+FFFD. Functions that return
 * views point into the caller's text, which must outlive them.
 */
#include "text.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace sidlow::text {
namespace {

using Status = Decoded::Status;

utf8proc_category_t category(char32_t code_point) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
}

// Unassigned and private-use characters count as unprintable, as do control and format characters
// and white space other than the plain space.
bool is_printable(char32_t code_point) {
  switch (category(code_point)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CO:
      return false;
    default:
      return code_point == ' ' || !is_space(code_point);
  }
}

/// The length of the longest beginning of `bytes` that is UTF-8.
std::size_t valid_length(std::string_view bytes) {
  std::size_t length = 0;
  while (length < bytes.size()) {
    const auto next = decode(bytes.substr(length));
    if (next.status != Status::Valid) break;
    length += next.length;
  }
  return length;
}

}  // namespace

Decoded decode(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (lead < 0x80) return {Status::Valid, lead, 1};
  // C0 and C1 could start only overlong forms, and leads above F4 only values beyond U+10FFFF; 80
  // to BF are continuation bytes without a lead.
  if (lead < 0xC2 || lead > 0xF4) return {Status::Invalid, replacement_character, 1};

  const std::size_t length = 2U + (lead >= 0xE0 ? 1 : 0) + (lead >= 0xF0 ? 1 : 0);
  // The second byte's range rules out overlong forms, surrogates and values beyond Unicode.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;

  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
  // starts with 2, becomes 0x82 and ends as U+20AC.
  char32_t code_point = lead & (0x7FU >> length);
  for (std::size_t i = 1; i < length; ++i) {
    // Incomplete means that the bytes so far fit and the input ran out, so more input could still
    // complete the character.
    if (i == bytes.size()) return {Status::Incomplete, replacement_character, i};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    // The length stops before the offending byte, which is then decoded afresh: E2 41 gives one
    // bad byte followed by "A".
    if (byte < low || byte > high) return {Status::Invalid, replacement_character, i};
    code_point = (code_point << 6U) | (byte & 0x3FU);
    // The narrowed range holds for the second byte alone.
    low = 0x80;
    high = 0xBF;
  }
  return {Status::Valid, code_point, length};
}

void append(std::string& text, char32_t code_point) {
  std::array<utf8proc_uint8_t, 4> bytes{};
  const auto length = utf8proc_encode_char(static_cast<utf8proc_int32_t>(code_point), bytes.data());
  text.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(length));
}

bool is_utf8(std::string_view bytes) {
  return valid_length(bytes) == bytes.size();
}

Chunk decode_utf8_chunk(std::string_view bytes) {
  Chunk chunk;
  chunk.text.reserve(bytes.size());
  for (;;) {
    const auto valid = valid_length(bytes);
    chunk.text.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    const auto bad = decode(bytes);
    // Incomplete arises only at the end of the input, so at most three bytes stay in rest. The
    // caller must put them in front of the next piece.
    if (bad.status == Status::Incomplete) break;
    append(chunk.text, replacement_character);
    bytes.remove_prefix(bad.length);
  }
  chunk.rest = bytes;
  return chunk;
}

std::string lossy(std::string_view bytes) {
  auto chunk = decode_utf8_chunk(bytes);
  // No further bytes will come, so the cut-off character becomes a single U+FFFD.
  if (!chunk.rest.empty()) append(chunk.text, replacement_character);
  return std::move(chunk.text);
}

bool is_space(char32_t code_point) {
  // The controls from tab to carriage return, U+0085 and the line and paragraph separators lie
  // outside category Zs, so they are named here.
  return (code_point >= '\t' && code_point <= '\r') || code_point == 0x85 || code_point == 0x2028 ||
         code_point == 0x2029 || category(code_point) == UTF8PROC_CATEGORY_ZS;
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty()) {
    const auto first = decode(text);
    if (!is_space(first.code_point)) break;
    text.remove_prefix(first.length);
  }
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    auto start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80) --start;
    const auto last = decode(text.substr(start));
    // The character must reach the end of the text. For 20 80 the search backs up to the space,
    // whose length of 1 is short of the 2 bytes left, so the stray byte stops the trimming.
    if (!is_space(last.code_point) || start + last.length != text.size()) break;
    text.remove_suffix(last.length);
  }
  return text;
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::string_view trim_end(std::string_view text, std::string_view characters) {
  // If nothing else is found, npos + 1 wraps to 0 and the result is empty.
  return text.substr(0, text.find_last_not_of(characters) + 1);
}

std::string to_lower(std::string_view text) {
  std::string lower;
  while (!text.empty()) {
    const auto next = decode(text);
    text.remove_prefix(next.length);
    // This maps one code point to one, though the encoded length may change.
    const auto mapped = utf8proc_tolower(static_cast<utf8proc_int32_t>(next.code_point));
    append(lower, static_cast<char32_t>(mapped));
    if (next.code_point == U'İ') append(lower, U'\u0307');  // It keeps its dot.
  }
  return lower;
}

std::string to_ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string replaced;
  // `from` must not be empty, because the loop ends only if each match shortens the text. Inserted
  // text is not searched again.
  for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from)) {
    replaced.append(text.substr(0, at)).append(to);
    text.remove_prefix(at + from.size());
  }
  replaced.append(text);
  return replaced;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  // The remainder is added even when empty, so the result has at least one piece, which lines
  // relies on.
  pieces.push_back(text);
  return pieces;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  // Trimming first means that a word starts with a character that is not white space, so length
  // ends above 0 and the loop advances.
  for (text = trim_start(text); !text.empty(); text = trim_start(text)) {
    std::size_t length = 0;
    while (length < text.size()) {
      const auto next = decode(text.substr(length));
      if (is_space(next.code_point)) break;
      length += next.length;
    }
    found.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return found;
}

std::vector<std::string_view> lines(std::string_view text) {
  auto pieces = split(text, '\n');
  // The last piece has no LF after it, so it keeps a final CR: "a\r\nb\r" gives "a" and "b\r".
  std::for_each(pieces.begin(), pieces.end() - 1, [](std::string_view& line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  });
  // Drops the empty piece after a final LF; an empty text therefore has no lines.
  if (pieces.back().empty()) pieces.pop_back();
  return pieces;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty input, a minus sign, values beyond 64 bits and trailing characters, as in "12x".
  if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string quote(std::string_view text) {
  // The explicit length keeps the NUL in the view. Both strings share one order: LF at index 2
  // maps to "n".
  constexpr std::string_view escaped("\"\\\n\r\t\0", 6);
  constexpr std::string_view letters = "\"\\nrt0";

  std::string quoted = "\"";
  while (!text.empty()) {
    const auto next = decode(text);
    // Testing one byte is enough, since the escaped characters are ASCII and no byte of a longer
    // character is.
    if (const auto at = escaped.find(text.front()); at != std::string_view::npos) {
      quoted.append({'\\', letters[at]});
    } else if (is_printable(next.code_point)) {
      append(quoted, next.code_point);
    } else {
      quoted += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(next.code_point));
    }
    text.remove_prefix(next.length);
  }
  quoted += '"';
  return quoted;
}

std::string quote_list(const std::vector<std::string>& texts) {
  std::vector<std::string> quoted(texts.size());
  std::ranges::transform(texts, quoted.begin(), quote);
  return fmt::format("[{}]", join(quoted, ", "));
}

std::string escape_single_quotes(std::string_view text) {
  // Closes the quotes, adds an escaped quote and opens them again: it's becomes it'\''s.
  return replace_all(text, "'", R"('\'')");
}

}  // namespace sidlow::text
