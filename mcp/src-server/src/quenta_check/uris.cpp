#include "quenta_check/uris.hpp"

#include "file_uri.hpp"
#include "text.hpp"

namespace sidlow {

std::string normalize_slashes(std::string_view path) {
  return text::replace_all(path, "\\", "/");
}

std::string path_to_file_uri(std::string_view path) {
  const auto slashed = normalize_slashes(path);
  return (slashed.starts_with('/') ? "file://" : "file:///") + slashed;
}

std::string normalize_file_uri(std::string_view uri) {
  const auto path = path_from_file_url(uri);
  return path ? path_to_file_uri(path->native()) : std::string(uri);
}

std::optional<std::string> uri_variant(std::string_view uri) {
  constexpr std::string_view scheme = "file:/";
  const auto start = uri.find(scheme);
  if (start == std::string_view::npos) return std::nullopt;
  const auto rest = uri.find_first_not_of('/', start + scheme.size());
  if (rest == std::string_view::npos) return std::nullopt;
  return normalize_file_uri(fmt::format("file:///{}", uri.substr(rest)));
}

std::string waiter_key(std::string_view path) {
  // Encoded first: "#", "?" and "%" in a name would otherwise be read as a URL's syntax.
  return normalize_file_uri(file_url_from_path(path).value_or(std::string(path)));
}

}  // namespace sidlow
