// The tool `init_project_path`: changes the project on which the other tools work.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool init_project_path_tool();

}  // namespace sidlow
