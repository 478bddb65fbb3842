// The `get_app_ui_tree` tool: saves what the running app shows in a file.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool get_app_ui_tree_tool();

}  // namespace sidlow
