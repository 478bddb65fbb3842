// The spellings of a file between us and the proxy, which is sent paths and answers with URIs.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sidlow {

[[nodiscard]] std::string normalize_slashes(std::string_view path);

/// Nothing is percent-encoded, so this is a name to compare and not a URL to parse.
[[nodiscard]] std::string path_to_file_uri(std::string_view path);

/// `path_to_file_uri` of the local path that `uri` names; `uri` itself when it names none.
[[nodiscard]] std::string normalize_file_uri(std::string_view uri);

/// The normal form of a malformed URI, with a prefix before "file:" or the wrong number of slashes.
[[nodiscard]] std::optional<std::string> uri_variant(std::string_view uri);

/// The normal form of the URI with which the proxy answers for this absolute path.
[[nodiscard]] std::string waiter_key(std::string_view path);

}  // namespace sidlow
