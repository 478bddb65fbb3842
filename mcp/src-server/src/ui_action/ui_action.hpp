// The `perform_ui_action` tool: touches, types or takes a screenshot on a device.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool perform_ui_action_tool();

}  // namespace sidlow
