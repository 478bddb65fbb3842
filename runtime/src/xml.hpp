// The elements of an XML text, one by one, for picking values out of files that other programs
// write. Comments, CDATA sections, processing instructions and the document type are read as XML
// defines them, and skipped. What comes before a fault still counts, and nothing is resolved or
// fetched.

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
  std::string_view name;                 ///< With its prefix, if any.
  std::vector<XmlAttribute> attributes;  ///< Up to the first one that cannot be read.
};

class XmlReader {
public:
  explicit XmlReader(std::string_view text) : rest_(text) {}

  /// The next start tag or empty-element tag; none at the end, or past a fault. An attribute that
  /// cannot be read, one without white space before it among them, only ends its element's list.
  std::optional<XmlElement> next();

private:
  /// Takes the markup other than an element, after its "<". False when it is malformed.
  bool skip_markup();
  bool take_end_tag();
  std::optional<XmlElement> take_element();

  std::string_view rest_;
  std::vector<std::string_view> open_;
  bool seen_element_ = false;
  bool ended_ = false;
};

}  // namespace sidlow
