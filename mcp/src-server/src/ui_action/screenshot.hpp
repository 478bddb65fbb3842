// Takes a picture of a device's screen and copies it to this machine. For any task.

#pragma once

#include <string>

#include "emulator/xabo.hpp"
#include "ui_action/input_command.hpp"

namespace sidlow {

/// Gives the answer, which also tells of a failed copy. A relative local path starts at `base`.
Task<ServerResult<std::string>> take_screenshot(UiTarget target, UiActionRequest request,
                                                Path base);

}  // namespace sidlow
