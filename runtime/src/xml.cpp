#include "xml.hpp"

#include "text.hpp"

namespace sidlow {
namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view blanks = " \t\r\n";

/// Where the ">" stands that ends the markup whose "<" has been taken off.
std::size_t end_of_markup(std::string_view markup) {
  const auto last_of = [markup](std::string_view close) {
    const auto at = markup.find(close);
    return at == npos ? npos : at + close.size() - 1;
  };
  if (markup.starts_with("!--")) return last_of("-->");
  if (markup.starts_with("![CDATA[")) return last_of("]]>");
  if (markup.starts_with('?')) return last_of("?>");

  auto at = markup.find_first_of("\"'>");
  while (at != npos && markup[at] != '>') {
    const auto close = markup.find(markup[at], at + 1);
    at = close == npos ? npos : markup.find_first_of("\"'>", close + 1);
  }
  return at;
}

std::vector<XmlAttribute> read_attributes(std::string_view rest) {
  std::vector<XmlAttribute> attributes;
  for (auto equals = rest.find('='); equals != npos; equals = rest.find('=')) {
    const auto name = text::trim(rest.substr(0, equals));
    rest = text::trim_start(rest.substr(equals + 1));
    const bool quoted = rest.starts_with('"') || rest.starts_with('\'');
    const auto close = quoted ? rest.find(rest.front(), 1) : npos;
    if (close == npos || name.find_first_of(blanks) != npos) break;
    attributes.push_back({name, rest.substr(1, close - 1)});
    rest.remove_prefix(close + 1);
  }
  return attributes;
}

}  // namespace

std::optional<std::string_view> XmlReader::take_markup() {
  const auto start = rest_.find('<');
  if (start == npos) return std::nullopt;
  const auto markup = rest_.substr(start + 1);
  const auto end = end_of_markup(markup);
  if (end == npos) return std::nullopt;
  rest_ = markup.substr(end + 1);
  return markup.substr(0, end);
}

std::optional<XmlElement> XmlReader::next() {
  while (auto tag = take_markup()) {
    if (tag->starts_with('!') || tag->starts_with('?')) continue;
    if (tag->starts_with('/')) {
      if (open_.empty() || open_.back() != text::trim_end(tag->substr(1))) break;
      open_.pop_back();
      continue;
    }
    const bool empty_element = tag->ends_with('/');
    if (empty_element) tag->remove_suffix(1);
    const auto name = tag->substr(0, tag->find_first_of(blanks));
    if (!empty_element) open_.push_back(name);
    return XmlElement{name, read_attributes(tag->substr(name.size()))};
  }
  rest_ = {};
  return std::nullopt;
}

}  // namespace sidlow
