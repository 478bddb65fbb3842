// The elements of an XML text, one by one, for picking values out of files that other programs
// write. What comes before a fault still counts, and nothing is resolved or fetched.

#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace sidlow {

struct XmlAttribute {
  std::string_view name;
  std::string_view value;  ///< As written, references included.
};

struct XmlElement {
  std::string_view name;
  std::vector<XmlAttribute> attributes;  ///< Up to the first one that cannot be read.
};

class XmlReader {
public:
  explicit XmlReader(std::string_view text) : rest_(text) {}

  /// The next start tag or empty-element tag; none at the end, or where the text is malformed.
  std::optional<XmlElement> next();

private:
  /// Takes the markup that begins at the next "<", and returns what stands between its brackets.
  std::optional<std::string_view> take_markup();

  std::string_view rest_;
  std::vector<std::string_view> open_;
};

}  // namespace sidlow
