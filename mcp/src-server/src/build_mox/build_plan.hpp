// From a build request to the build tool's arguments, checked against the project's own files.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files.hpp"
#include "napi_router/request.hpp"
#include "napi_router/tool_result.hpp"

namespace sidlow {

struct BuildProjectRequest {
  std::optional<bool> clean;
  std::optional<std::string> module;  ///< "name" or "name@target"; the whole app when absent.
  std::optional<std::string> product;
  std::optional<std::string> build_mode;
  std::optional<bool> enable_inspector_source_jump;
  std::optional<std::string> log_path;

  RequestTable table();
};

/// The arguments of the build run, or the answer that the call ends with instead. Blocks.
[[nodiscard]] OrAnswer<std::vector<std::string>> plan_build(const BuildProjectRequest& request,
                                                            const Path& root);

}  // namespace sidlow
