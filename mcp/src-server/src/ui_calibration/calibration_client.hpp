// The link to the verification agent. The first call starts the agent, which then serves every
// call until one fails or the client is destroyed. Any task may call; the calls take turns.

#pragma once

#include <optional>
#include <string>

#include "locks.hpp"
#include "temp_path.hpp"
#include "ui_calibration/mcp_connection.hpp"
#include "util/error.hpp"

namespace sidlow {

class CalibrationClient {
public:
  explicit CalibrationClient(Path sdk_path);

  /// The result of one of the agent's tools, also when its "isError" is true.
  Task<ServerResult<CallToolResult>> invoke_calibration_tool(std::string tool_name, Json arguments);

private:
  struct State {
    /// Holds the agent's program, where no other user can replace it.
    std::optional<TempPath> script_dir;
    std::optional<McpConnection> client;
  };

  Path sdk_path_;
  AsyncMutex<State> state_;
};

}  // namespace sidlow
