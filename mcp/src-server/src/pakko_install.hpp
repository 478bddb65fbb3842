// Brings a project's packages up to date with the platform's package manager.

#pragma once

#include <string>

#include "files.hpp"
#include "result.hpp"
#include "task.hpp"

namespace sidlow {

/// Runs "pakko install --all" in the project, without a time limit, and gives what it printed.
Task<Result<std::string>> pakko_install_all(Path project, Path sdk);

}  // namespace sidlow
