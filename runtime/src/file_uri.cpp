/*
 * Turns absolute paths into percent-encoded URLs, and such URLs back into paths. On the way to a
 * URL, a path is cut at its slashes and each piece is encoded by itself, so the slashes between
 * them stay plain. On the way back, the URL is trimmed and normalised, its scheme and host are
 * checked, and the rest is split, decoded piece by piece and resolved.
 */
#include "file_uri.hpp"

#include <charconv>
#include <vector>

#include "text.hpp"

namespace sidlow {
namespace {

bool is_control_or_space(char byte) {
  // Where char is signed, the bytes of UTF-8 letters are negative and would count as controls
  // without the cast.
  return static_cast<unsigned char>(byte) <= ' ';
}

void append_encoded(std::string& url, std::string_view segment) {
  constexpr std::string_view reserved = "\"#%<>?`{}";
  for (const char byte : segment) {
    const auto value = static_cast<unsigned char>(byte);
    // A name that holds "%41" is written "%2541", since a bare percent sign would be read back as
    // the start of an escape.
    if (is_control_or_space(byte) || value > '~' || reserved.find(byte) != std::string_view::npos) {
      url += fmt::format("%{:02X}", value);
    } else {
      url += byte;
    }
  }
}

/// A "%" that begins no escape stands for itself.
std::string percent_decode(std::string_view encoded) {
  constexpr int hexadecimal = 16;
  std::string bytes;
  while (!encoded.empty()) {
    const auto digits = encoded.substr(1, 2);
    unsigned char value = 0;
    // Exactly two digits must be consumed: in "%4g" the conversion stops after one, so the "%" is
    // copied and the scan goes on at "4".
    const bool escaped =
        encoded.front() == '%' &&
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hexadecimal).ptr -
                digits.data() ==
            2;
    bytes += escaped ? static_cast<char>(value) : encoded.front();
    encoded.remove_prefix(escaped ? 3 : 1);
  }
  return bytes;
}

/// The URL without its query, its fragment and the white space that a parser passes over.
std::string significant_part(std::string_view url) {
  while (!url.empty() && is_control_or_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_control_or_space(url.back())) url.remove_suffix(1);
  // The cut comes before any decoding, so an escaped "%3F" stays part of a name.
  auto part = text::replace_all(url.substr(0, url.find_first_of("?#")), "\\", "/");
  std::erase_if(part, [](char byte) { return byte == '\t' || byte == '\n' || byte == '\r'; });
  return part;
}

bool is_drive_letter(std::string_view segment) {
  const auto lower = text::to_ascii_lower(segment);
  return lower.size() == 2 && lower[0] >= 'a' && lower[0] <= 'z' && lower[1] == ':';
}

/// `path` is without its first slash.
Path resolve_segments(std::string_view path) {
  std::vector<std::string> segments;
  bool ends_in_dots = false;
  for (const auto encoded : text::split(path, '/')) {
    auto segment = percent_decode(encoded);
    // A leading drive letter is never removed by "..": "C:/../x" gives "/C:/x".
    const bool at_top = segments.empty() || (segments.size() == 1 && is_drive_letter(segments[0]));
    if (segment == ".." && !at_top) segments.pop_back();
    ends_in_dots = segment == "." || segment == "..";
    if (!ends_in_dots) segments.push_back(std::move(segment));
  }
  // The empty segment leaves a slash at the end, so "a/b/.." gives "/a/".
  if (ends_in_dots) segments.emplace_back();
  return "/" + text::join(segments, "/");
}

}  // namespace

std::optional<std::string> file_url_from_path(const Path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::string encoded;
  for (const auto segment : text::split(path.native(), '/')) {
    if (!segment.empty() && segment != ".") append_encoded(encoded += '/', segment);
  }
  return "file://" + (encoded.empty() ? "/" : encoded);
}

std::optional<Path> path_from_file_url(std::string_view url) {
  constexpr std::string_view scheme = "file:";
  const auto part = significant_part(url);
  std::string_view rest = part;
  if (text::to_ascii_lower(rest.substr(0, scheme.size())) != scheme) return std::nullopt;
  rest.remove_prefix(scheme.size());

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto host = rest.substr(0, rest.find('/'));
    if (text::to_ascii_lower(percent_decode(host)) == "localhost") {
      // A drive letter in the host's place is not removed here, and becomes the first segment.
      rest.remove_prefix(host.size());
    } else if (!host.empty() && !is_drive_letter(host)) {
      return std::nullopt;
    }
  }
  if (rest.starts_with('/')) rest.remove_prefix(1);
  return resolve_segments(rest);
}

}  // namespace sidlow
