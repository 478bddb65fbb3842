// The process-wide service slot, and the bodies of the four exported functions that work on it.

#pragma once

#include <memory>
#include <string>

#include "config.hpp"
#include "host.hpp"

namespace sidlow {

/// Builds a service from the settings and installs it, unless the installed one has them.
Task<Settlement> init(std::shared_ptr<Host> host, Settings given);

/// Asks the build tool's daemon to stop. The service stays as it is.
Task<Settlement> stop();

Task<Settlement> call_tool(std::string name, std::string arguments);

[[nodiscard]] ServerResult<std::string> list_tools();

}  // namespace sidlow
