// The compilation database that clangd reads: the build tool writes one for each native module
// and variant, and they are merged into one for the project.

#pragma once

#include <vector>

#include "files.hpp"
#include "task.hpp"
#include "toolchain.hpp"
#include "util/error.hpp"

namespace sidlow {

/// Whether the merged database is missing, or lacks one of the canonical `sources`. Blocks.
[[nodiscard]] ServerResult<bool> needs_preparation(const Path& root,
                                                   const std::vector<Path>& sources);

/// Compiles the native code of each C/C++ module and merges the databases. Code that does not
/// compile is no failure: it is what the check is there to explain.
Task<ServerResult<>> init_cpp_project(ToolchainConfig toolchain, Path root);

}  // namespace sidlow
