// How the addon names itself to other programs and in file names.

#pragma once

#include <string_view>

namespace sidlow {

inline constexpr std::string_view product_name = "sidlow-mcp-server";

/// The build takes it from package.json.
extern const std::string_view product_version;

}  // namespace sidlow
