// Where the addon and the programs that it starts keep their logs.

#pragma once

#include "files.hpp"
#include "result.hpp"

namespace sidlow {

/// The per-user data directory.
[[nodiscard]] Result<Path> data_dir();

/// "sidlow-mcp-server/logs" below MCP_LOG_DIR or else `data_dir`, created when it is missing.
[[nodiscard]] IoResult<Path> default_log_dir();

}  // namespace sidlow
