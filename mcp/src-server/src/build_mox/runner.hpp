// The only way in which the build tool is started: one run, its output logged as it arrives.

#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "task.hpp"
#include "toolchain.hpp"
#include "util/error.hpp"

namespace sidlow {

struct BuildRunResult {
  std::string full_log;   ///< The command line, the output and the exit code.
  std::string short_log;  ///< The same, cut by `truncate_log`.
  bool success;
};

/// A run that prints nothing for this long is killed.
inline constexpr std::chrono::seconds build_inactivity_limit{1000};

/// A run that ends with a failing exit code is a result, not an error.
Task<ServerResult<BuildRunResult>> run_command_streaming(
    std::vector<std::string> args, ToolchainConfig toolchain, Path directory,
    std::chrono::seconds inactivity_limit = build_inactivity_limit);

/// Asks the build tool's daemon of the project to stop.
Task<ServerResult<>> stop_build_daemon(ToolchainConfig toolchain, Path directory);

}  // namespace sidlow
