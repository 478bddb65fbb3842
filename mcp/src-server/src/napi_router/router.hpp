// The tools of a service: what `listTools` shows of each, and how `callTool` reaches it.

#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "napi_router/request.hpp"
#include "napi_router/tool_result.hpp"
#include "task.hpp"
#include "util/error.hpp"

namespace sidlow {

class ToolService;

/// A call holds its service, which so outlives the `init` that replaces it.
using ServiceHandle = std::shared_ptr<ToolService>;

/// Reads a call's arguments, and makes the task that runs the tool on them.
using NapiToolHandler = std::function<Result<Task<ToolOutcome>>(ServiceHandle, const Json&)>;

struct Tool {
  std::string_view name;
  std::string_view description;
  Json input_schema;
  NapiToolHandler handler;
};

template <class Request>
[[nodiscard]] Tool make_tool(std::string_view name, std::string_view description,
                             Task<ToolOutcome> (*function)(ServiceHandle, Request)) {
  auto handler = [function](ServiceHandle service,
                            const Json& arguments) -> Result<Task<ToolOutcome>> {
    auto request = deserialize<Request>(arguments);
    if (!request) return pass_on(request);
    return function(std::move(service), std::move(*request));
  };
  return {name, description, input_schema_for<Request>(), std::move(handler)};
}

using ToolList = std::vector<Tool>;

/// Never changes once it is made, so any thread may use it.
class NapiRouter {
public:
  explicit NapiRouter(ToolList tools) : tools_(std::move(tools)) {}

  /// The JSON text of the catalogue; with an allow list, of the tools that it names.
  [[nodiscard]] std::string list(const std::optional<std::vector<std::string>>& allow_list) const;

  /// Takes the arguments as JSON text, and gives the tool result as JSON text.
  [[nodiscard]] Task<ServerResult<std::string>> call(ServiceHandle service, std::string name,
                                                     std::string arguments) const;

private:
  ToolList tools_;
};

}  // namespace sidlow
