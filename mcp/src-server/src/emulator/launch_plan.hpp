// What `start_app` is to launch, decided from its request and the project's files. Reading them
// blocks, so this belongs on the blocking pool.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "napi_router/request.hpp"
#include "napi_router/tool_result.hpp"
#include "project/build_profile.hpp"

namespace sidlow {

struct StartAppRequest {
  RequestTable table();

  std::optional<std::string> module;
  std::optional<std::string> target;
  std::optional<std::string> kest;
  std::optional<std::string> ability;
};

struct LaunchPlan {
  std::vector<ModuleInfo> all_modules;
  ModuleInfo module;
  std::string target;
  std::string ability;
  std::string bundle_name;
};

[[nodiscard]] OrAnswer<LaunchPlan> plan_launch(const StartAppRequest& request, const Path& root);

/// The built packages in the order of their installation: the shared ones, then the module's own.
[[nodiscard]] McpResult<std::vector<std::string>> find_packages(const LaunchPlan& plan,
                                                                const Path& root);

}  // namespace sidlow
