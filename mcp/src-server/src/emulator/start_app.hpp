// The `start_app` tool: installs the built packages on a device and launches the app.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool start_app_tool();

}  // namespace sidlow
