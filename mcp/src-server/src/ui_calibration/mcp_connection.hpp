// An MCP client for a server in a child process, one JSON-RPC message to a line. One task at a
// time may use it. No answer has a time limit, as a verification takes as long as its plan.

#pragma once

#include <cstdint>
#include <string>

#include "channel.hpp"
#include "json.hpp"
#include "napi_router/tool_result.hpp"
#include "process.hpp"

namespace sidlow {

/// After a failure it is of no further use: an answer may still be on its way.
class McpConnection {
public:
  /// Starts the task that reads `out`, which ends with the stream.
  McpConnection(Child server, PipeWriter in, PipeReader out);

  /// The handshake. The client offers no capabilities, so the server has nothing to ask of it.
  Task<Result<>> initialize();

  Task<Result<CallToolResult>> call_tool(std::string name, Json arguments);

private:
  /// Gives the "result" of the answer.
  Task<Result<Json>> request(std::string method, Json params);

  Task<Result<>> send(Json message);

  Child server_;
  PipeWriter in_;
  Receiver<Result<Json>> answers_;
  std::uint64_t next_id_ = 0;
};

}  // namespace sidlow
