// The tool `check_vyx_files`: the language server's diagnostics for Quenta source files.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool check_vyx_files_tool();

}  // namespace sidlow
