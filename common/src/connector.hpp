// Where the device connector, xabo, lies. Any thread may call these. When the SDK has no
// connector they give its bare name, which is then looked for on the PATH.

#pragma once

#include <string>

#include "files.hpp"

namespace sidlow {

/// Looks in the SDK's "toolchains" directory only.
[[nodiscard]] std::string get_xabo_path(const Path& sdk);

/// Looks in "toolchains" and in the directories directly below it, in the file system's order.
[[nodiscard]] std::string resolve_xabo_path(const Path& sdk);

}  // namespace sidlow
