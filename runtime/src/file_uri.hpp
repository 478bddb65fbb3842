// Between paths and "file:" URLs. Pure functions: the file system is not asked.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files.hpp"

namespace sidlow {

/// The percent-encoded URL of an absolute path; none for a relative one.
[[nodiscard]] std::optional<std::string> file_url_from_path(const Path& path);

/// The path that a URL names, read by the WHATWG rules: "." and ".." are resolved, and escapes
/// decoded. None for another scheme, and for a host other than this machine.
[[nodiscard]] std::optional<Path> path_from_file_url(std::string_view url);

}  // namespace sidlow
