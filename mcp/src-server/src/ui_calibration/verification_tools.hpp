// The tools that run a test plan on a device, and fetch the log and the screenshots that it left.
// The verification agent does the work, and its results reach the host unchanged.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool verify_ui_tool();
[[nodiscard]] Tool get_ui_verification_log_tool();
[[nodiscard]] Tool save_ui_screenshot_tool();

}  // namespace sidlow
