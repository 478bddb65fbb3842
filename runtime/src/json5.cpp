/*
 * Parses JSON5 by recursive descent. Parser keeps the unread end of the text in `rest_`: value()
 * looks at its front, chooses the kind of value, and calls itself again through array() and
 * object(). Errors are thrown as SyntaxError from any depth and become a failed Result in
 * parse_json5_value(). take_json5_token() works without the parser and shares only the skipping of
 * blanks and comments, so it also serves broken text.
 */
#include "json5.hpp"

#include <utf8proc.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "text.hpp"

namespace sidlow {
namespace {

// Lies above the last code point, 0x10FFFF, so comparing it with a character never matches.
constexpr char32_t end_of_text = 0xFFFFFFFF;

bool is_digit(char32_t c) {
  return c >= '0' && c <= '9';
}

/// -1 for a character that is no hexadecimal digit.
int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  // Setting this bit turns "A" to "F" into lower case: "B" becomes "b" and gives 11.
  const char32_t lower = c | 0x20U;
  return lower >= 'a' && lower <= 'f' ? static_cast<int>(lower - 'a' + 10) : -1;
}

bool is_line_end(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

bool is_blank(char32_t c) {
  // U+0085 is white space in Unicode but not in JSON5.
  return c == 0xFEFF || (c != 0x85 && text::is_space(c));
}

bool is_name_character(char32_t c, bool first) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_NL:
      return true;
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_PC:
      // The underscore is in the category PC, whose other characters may not begin a name.
      return !first || c == '_';
    default:
      return c == '$' || (!first && (c == 0x200C || c == 0x200D));
  }
}

/// Removes white space and comments from the front. False when a comment is never closed.
bool skip_blanks(std::string_view& text) {
  bool in_line_comment = false;
  while (!text.empty()) {
    const auto next = text::decode(text);
    if (in_line_comment || text.starts_with("//")) {
      in_line_comment = !is_line_end(next.code_point);
    } else if (text.starts_with("/*")) {
      const auto close = text.find("*/", 2);
      // A comment that is never closed uses up the text, so the parser then reports an unexpected
      // end.
      text.remove_prefix(close == std::string_view::npos ? text.size() : close + 2);
      if (close == std::string_view::npos) return false;
      continue;
    } else if (!is_blank(next.code_point)) {
      break;
    }
    text.remove_prefix(next.length);
  }
  return true;
}

struct SyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Parser {
public:
  Parser(std::string_view text, Repeated repeated)
      : text_(text), rest_(text), repeated_(repeated) {}

  Json document() {
    auto result = value(0);
    skip();
    if (!rest_.empty()) refuse_next();
    return result;
  }

private:
  [[noreturn]] void refuse(std::string_view what) const {
    // `rest_` is always a tail of `text_`, so the difference in size is the offset of the next
    // unread byte. Any new code that moves `rest_` must keep it so.
    throw SyntaxError(at_position(what, text_, text_.size() - rest_.size()));
  }

  [[noreturn]] void refuse_next() const {
    if (rest_.empty()) refuse("unexpected end of the text");
    refuse("unexpected character " + text::quote(rest_.substr(0, text::decode(rest_).length)));
  }

  [[nodiscard]] char32_t peek() const {
    return rest_.empty() ? end_of_text : text::decode(rest_).code_point;
  }

  char32_t take() {
    if (rest_.empty()) refuse_next();
    const auto next = text::decode(rest_);
    rest_.remove_prefix(next.length);
    return next.code_point;
  }

  bool accept(std::string_view word) {
    const bool found = rest_.starts_with(word);
    if (found) rest_.remove_prefix(word.size());
    return found;
  }

  void expect(std::string_view word) {
    if (!accept(word)) refuse_next();
  }

  void skip() {
    if (!skip_blanks(rest_)) refuse_next();
  }

  // `depth` is the number of containers around the value. Whatever matches no other kind falls to
  // number(), which refuses what it cannot read.
  Json value(std::size_t depth) {
    skip();
    if (accept("{")) return object(depth + 1);
    if (accept("[")) return array(depth + 1);
    if (accept("null")) return nullptr;
    if (accept("true")) return true;
    if (accept("false")) return false;
    if (peek() == '"' || peek() == '\'') return string();
    return number();
  }

  /// Moves to the next entry of an object or array. False when `close` ends it instead.
  bool next_entry(std::string_view close, bool first, std::size_t depth) {
    // The parser uses stack for each level, and this bounds it: a container at depth 4096 is read,
    // one at 4097 is refused.
    if (depth > max_json_depth) refuse("nesting too deep");
    skip();
    if (!first && !accept(",")) {
      expect(close);
      return false;
    }
    skip();
    // Looking for `close` after the comma permits one trailing comma: "[1,]" has one element.
    // "[,]" is refused, since there the comma is left for value() to read.
    return !accept(close);
  }

  Json array(std::size_t depth) {
    auto elements = Json::array();
    while (next_entry("]", elements.empty(), depth)) elements.push_back(value(depth));
    return elements;
  }

  Json object(std::size_t depth) {
    auto members = Json::object();
    while (next_entry("}", members.empty(), depth)) {
      const auto key = peek() == '"' || peek() == '\'' ? string() : name();
      skip();
      expect(":");
      auto found = value(depth);
      // The value has been parsed by now, so a syntax error in a repeated member is still found.
      // For {a: 1, a: 2} the member ends up discarded, or 2 with KeepLast.
      const bool discard = repeated_ == Repeated::Discard && members.contains(key);
      members[key] = discard ? Json(Json::value_t::discarded) : std::move(found);
    }
    return members;
  }

  std::string name() {
    std::string result;
    for (;;) {
      if (accept("\\u")) {
        const auto escaped = hex_digits(4);
        // An escape may not bring in what could not stand there unescaped, such as a digit at the
        // start.
        if (!is_name_character(escaped, result.empty())) refuse("invalid escape in a name");
        text::append(result, escaped);
      } else if (is_name_character(peek(), result.empty())) {
        text::append(result, take());
      } else if (result.empty()) {
        refuse_next();
      } else {
        return result;
      }
    }
  }

  std::string string() {
    const auto quote = take();
    std::string result;
    while (peek() != quote) {
      // At the end of the text neither this test nor the loop's holds, and take() refuses the
      // unclosed string.
      if (peek() == '\n' || peek() == '\r') refuse_next();
      if (!accept("\\")) {
        text::append(result, take());
      } else if (const auto c = escape()) {
        text::append(result, *c);
      }
    }
    take();
    return result;
  }

  /// The character that an escape stands for; none for a line continuation.
  std::optional<char32_t> escape() {
    // Tried first, so that CR LF counts as one line break. A single one is handled below.
    if (accept("\r\n")) return std::nullopt;
    if (accept("x")) return hex_digits(2);
    if (accept("u")) return unicode_escape();
    const bool zero = accept("0");
    // Refuses \1 to \9, and also a digit after \0, as in \01.
    if (is_digit(peek())) refuse_next();
    if (zero) return U'\0';

    const auto c = take();
    if (is_line_end(c)) return std::nullopt;
    const auto at = std::u32string_view(U"bfnrtv").find(c);
    // Both lists have the same order: "n" is at 2 in each. A character that is not listed stands
    // for itself.
    return at == std::u32string_view::npos ? c : U"\b\f\n\r\t\v"[at];
  }

  /// UTF-8 cannot hold half a surrogate pair, which becomes U+FFFD.
  char32_t unicode_escape() {
    const auto high = hex_digits(4);
    if (high < 0xD800 || high > 0xDFFF) return high;
    const auto before = rest_;
    if (high < 0xDC00 && accept("\\u")) {
      const auto low = hex_digits(4);
      if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((high - 0xD800) << 10U) + low - 0xDC00;
    }
    rest_ = before;
    return text::replacement_character;
  }

  char32_t hex_digits(int count) {
    char32_t result = 0;
    for (; count > 0; --count) {
      // Looks before taking, so that the error points at the wrong character and not behind it.
      if (hex_value(peek()) < 0) refuse_next();
      result = result * 16 + static_cast<char32_t>(hex_value(take()));
    }
    return result;
  }

  std::string digits() {
    std::string result;
    while (is_digit(peek())) text::append(result, take());
    return result;
  }

  Json number() {
    const double sign = accept("-") ? -1 : 1;
    // Only tried without a minus, so "-+1" is refused.
    if (sign > 0) accept("+");
    if (accept("Infinity")) return sign * std::numeric_limits<double>::infinity();
    if (accept("NaN")) return std::numeric_limits<double>::quiet_NaN();

    const double number = sign * (accept("0x") || accept("0X") ? hexadecimal() : decimal());
    constexpr double exact_limit = 1LL << std::numeric_limits<double>::digits;
    // Up to 2^53 a double holds every whole number exactly, so 5.0 and 1e3 become the integers 5
    // and 1000. Larger values, fractions and infinity stay floating point.
    if (number != std::trunc(number) || std::abs(number) > exact_limit) return number;
    return static_cast<std::int64_t>(number);
  }

  double hexadecimal() {
    double result = hex_digits(1);
    while (hex_value(peek()) >= 0) result = result * 16 + hex_value(take());
    return result;
  }

  double decimal() {
    // Takes a single zero, so in "01" the "1" is left over and refused by the caller.
    const auto whole = accept("0") ? "0" : digits();
    const auto fraction = accept(".") ? digits() : "";
    if (whole.empty() && fraction.empty()) refuse_next();

    double exponent = 0;
    if (accept("e") || accept("E")) {
      const double sign = accept("-") ? -1 : 1;
      if (sign > 0) accept("+");
      if (!is_digit(peek())) refuse_next();
      // The bound keeps the exponent a whole number that a double holds exactly, also after the
      // subtraction below.
      exponent = sign * std::min(std::strtod(digits().c_str(), nullptr), 1e15);
    }
    // Written without a decimal point, which strtod would take from the locale.
    exponent -= static_cast<double>(fraction.size());
    // The digits are joined and the exponent makes up for the fraction: 1.25e3 becomes "125e1",
    // which is 1250.
    return std::strtod(fmt::format("{}{}e{:.0f}", whole, fraction, exponent).c_str(), nullptr);
  }

  std::string_view text_;
  std::string_view rest_;
  Repeated repeated_;
};

}  // namespace

Result<Json> parse_json5_value(std::string_view text, Repeated repeated) {
  try {
    return Parser(text, repeated).document();
  } catch (const SyntaxError& error) {
    // The message goes in as an argument, since a brace quoted from the text would be read as a
    // format.
    return fail("{}", error.what());
  }
}

std::string_view take_json5_token(std::string_view& text) {
  // After an unclosed comment `text` is empty, and so is the token.
  skip_blanks(text);
  std::size_t length = 1;
  if (text.starts_with('"') || text.starts_with('\'')) {
    // A string that is never closed ends where a line break, which it may not hold, stands.
    // A backslash escapes one character, or the two of a line continuation written CR LF.
    while (length < text.size() && text[length] != text[0] && text[length] != '\n' &&
           text[length] != '\r') {
      if (text[length] == '\\') length += text.substr(length + 1).starts_with("\r\n") ? 2U : 1U;
      ++length;
    }
    // Takes in the character that ended the loop. At the end of the text `length` may now exceed
    // the size, which substr() cuts back.
    ++length;
  }
  const auto token = text.substr(0, length);
  // Uses the token's size, because removing more than the text holds is undefined.
  text.remove_prefix(token.size());
  return token;
}

}  // namespace sidlow
