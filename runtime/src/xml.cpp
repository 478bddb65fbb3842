#include "xml.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "text.hpp"

namespace sidlow {
namespace {

constexpr auto npos = std::string_view::npos;

bool in(std::initializer_list<std::pair<char32_t, char32_t>> ranges, char32_t c) {
  return std::ranges::any_of(
      ranges, [c](const auto& range) { return c >= range.first && c <= range.second; });
}

bool is_name_start(char32_t c) {
  return in({{':', ':'},
             {'A', 'Z'},
             {'_', '_'},
             {'a', 'z'},
             {0xC0, 0xD6},
             {0xD8, 0xF6},
             {0xF8, 0x2FF},
             {0x370, 0x37D},
             {0x37F, 0x1FFF},
             {0x200C, 0x200D},
             {0x2070, 0x218F},
             {0x2C00, 0x2FEF},
             {0x3001, 0xD7FF},
             {0xF900, 0xFDCF},
             {0xFDF0, 0xFFFD},
             {0x10000, 0xEFFFF}},
            c);
}

bool is_name_character(char32_t c) {
  return is_name_start(c) ||
         in({{'-', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}}, c);
}

bool accept(std::string_view& text, std::string_view word) {
  const bool found = text.starts_with(word);
  if (found) text.remove_prefix(word.size());
  return found;
}

/// Removes the white space at the front. False when there is none.
bool skip_space(std::string_view& text) {
  const auto count = std::min(text.find_first_not_of(" \t\r\n"), text.size());
  text.remove_prefix(count);
  return count > 0;
}

/// Removes the text up to and including `close`. False when it is not there.
bool skip_past(std::string_view& text, std::string_view close) {
  const auto at = text.find(close);
  text.remove_prefix(at == npos ? text.size() : at + close.size());
  return at != npos;
}

/// Takes the name at the front; empty when none begins there.
std::string_view take_name(std::string_view& text) {
  std::size_t length = 0;
  while (length < text.size()) {
    const auto next = text::decode(text.substr(length));
    const auto fits = length == 0 ? is_name_start : is_name_character;
    if (next.status != text::Decoded::Status::Valid || !fits(next.code_point)) break;
    length += next.length;
  }
  const auto name = text.substr(0, length);
  text.remove_prefix(length);
  return name;
}

/// Removes a literal in single or double quotes from the front. False when there is none.
bool skip_literal(std::string_view& text) {
  if (!text.starts_with('"') && !text.starts_with('\'')) return false;
  const auto close = text.find(text.front(), 1);
  text.remove_prefix(close == npos ? text.size() : close + 1);
  return close != npos;
}

/// Takes the text up to the ">" that ends a tag or a declaration, and the ">". Quoted literals
/// may hold a ">".
std::optional<std::string_view> take_up_to_close(std::string_view& text) {
  const auto start = text;
  for (auto at = text.find_first_of("\"'>"); at != npos; at = text.find_first_of("\"'>")) {
    text.remove_prefix(at);
    if (accept(text, ">")) return start.substr(0, start.size() - text.size() - 1);
    if (!skip_literal(text)) return std::nullopt;
  }
  return std::nullopt;
}

/// After "<!--": the comment ends at its first "--", which must be followed by ">".
bool skip_comment(std::string_view& text) {
  return skip_past(text, "--") && accept(text, ">");
}

/// After "<?": the target's name, then anything up to "?>".
bool skip_instruction(std::string_view& text) {
  if (take_name(text).empty()) return false;
  return accept(text, "?>") || (skip_space(text) && skip_past(text, "?>"));
}

/// Takes `name = "value"` off the front of what a tag holds after its name.
std::optional<XmlAttribute> take_attribute(std::string_view& text) {
  const auto name = take_name(text);
  skip_space(text);
  if (name.empty() || !accept(text, "=")) return std::nullopt;
  skip_space(text);
  const auto quoted = text;
  if (!skip_literal(text)) return std::nullopt;
  return XmlAttribute{name, quoted.substr(1, quoted.size() - text.size() - 2)};
}

/// After the "[" of a document type: declarations, comments, instructions and references to
/// parameter entities, up to the "]".
bool skip_internal_subset(std::string_view& text) {
  for (skip_space(text); !accept(text, "]"); skip_space(text)) {
    bool read = false;
    if (accept(text, "<!--")) {
      read = skip_comment(text);
    } else if (accept(text, "<?")) {
      read = skip_instruction(text);
    } else if (accept(text, "<!")) {
      read = !take_name(text).empty() && take_up_to_close(text).has_value();
    } else if (accept(text, "%")) {
      read = !take_name(text).empty() && accept(text, ";");
    }
    if (!read) return false;
  }
  return true;
}

/// After "<!DOCTYPE": the name of the root, then an external identifier, whose literals may hold
/// "[" or ">", and an internal subset, both optional.
bool skip_doctype(std::string_view& text) {
  if (!skip_space(text) || take_name(text).empty()) return false;
  for (auto at = text.find_first_of("\"'[>"); at != npos; at = text.find_first_of("\"'[>")) {
    text.remove_prefix(at);
    if (accept(text, ">")) return true;
    if (accept(text, "[")) {
      if (!skip_internal_subset(text)) return false;
      skip_space(text);
      return accept(text, ">");
    }
    if (!skip_literal(text)) return false;
  }
  return false;
}

}  // namespace

std::optional<XmlElement> XmlReader::next() {
  while (!ended_) {
    const auto at = rest_.find('<');
    if (at == npos) break;
    rest_.remove_prefix(at + 1);
    if (!rest_.starts_with('!') && !rest_.starts_with('?') && !rest_.starts_with('/')) {
      return take_element();
    }
    ended_ = !skip_markup();
  }
  ended_ = true;
  return std::nullopt;
}

bool XmlReader::skip_markup() {
  if (accept(rest_, "!--")) return skip_comment(rest_);
  if (accept(rest_, "![CDATA[")) return !open_.empty() && skip_past(rest_, "]]>");
  if (accept(rest_, "!DOCTYPE")) return !seen_element_ && skip_doctype(rest_);
  if (accept(rest_, "?")) return skip_instruction(rest_);
  return accept(rest_, "/") && take_end_tag();
}

bool XmlReader::take_end_tag() {
  const auto name = take_name(rest_);
  skip_space(rest_);
  if (open_.empty() || open_.back() != name || !accept(rest_, ">")) return false;
  open_.pop_back();
  return true;
}

std::optional<XmlElement> XmlReader::take_element() {
  const auto name = take_name(rest_);
  auto inside = take_up_to_close(rest_);
  if (name.empty() || !inside) {
    ended_ = true;
    return std::nullopt;
  }
  seen_element_ = true;
  XmlElement element{name, {}};
  for (;;) {
    // Each attribute follows white space; one that does not cannot be read.
    const bool spaced = skip_space(*inside);
    if (inside->empty()) {
      open_.push_back(name);
      return element;
    }
    if (*inside == "/") return element;
    auto attribute = spaced ? take_attribute(*inside) : std::nullopt;
    if (!attribute) {
      // An attribute that cannot be read ends only this element's list.
      if (!inside->ends_with('/')) open_.push_back(name);
      return element;
    }
    element.attributes.push_back(*attribute);
  }
}

}  // namespace sidlow
