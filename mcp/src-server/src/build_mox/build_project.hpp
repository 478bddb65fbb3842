// The tool `build_project`: installs the packages, then builds the app or chosen modules.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool build_project_tool();

}  // namespace sidlow
