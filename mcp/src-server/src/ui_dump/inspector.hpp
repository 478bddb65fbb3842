// Fetches the whole UI tree from a running app's inspector, through a forwarded port. For any task.

#pragma once

#include <string>

#include "emulator/xabo.hpp"

namespace sidlow {

/// The inspector's tree message, as indented JSON.
Task<ServerResult<std::string>> dump_full_ui_tree(UiTarget target, std::string bundle_name);

}  // namespace sidlow
