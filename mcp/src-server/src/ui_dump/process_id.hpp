// Finds the process of a running app on a device. For any task.

#pragma once

#include <string>
#include <string_view>

#include "emulator/xabo.hpp"

namespace sidlow {

/// The part of a bundle name after its last dot.
[[nodiscard]] std::string_view short_name(std::string_view bundle_name);

/// Tries five times, as the app may still be starting. The error begins with "PID not found".
Task<ServerResult<std::string>> find_process_id(UiTarget target, std::string bundle_name);

}  // namespace sidlow
