// The bundle name and the build targets. They are picked out of their files token by token, so a
// mistake elsewhere in a file does not hide them.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "util/error.hpp"

namespace sidlow {

/// The first `"bundleName": "..."` outside a comment, in the text of an app.json5.
[[nodiscard]] std::optional<std::string> find_bundle_name(std::string_view text);

[[nodiscard]] ServerResult<std::string> get_bundle_name(const Path& root);

/// The names of the entries of the outermost "targets", in the text of a build-profile.json5.
[[nodiscard]] std::vector<std::string> find_target_names(std::string_view text);

/// The names of the entries of "targets" in the module's build-profile.json5, in file order.
[[nodiscard]] ServerResult<std::vector<std::string>> get_module_targets(const Path& root,
                                                                        std::string_view src_path);

}  // namespace sidlow
