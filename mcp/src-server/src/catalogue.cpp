// The only file that knows all the tools and their client states.

#include <utility>

#include "build_mox/build_project.hpp"
#include "service.hpp"

namespace sidlow {
namespace {

/// In the order in which `listTools` shows them.
ToolList catalogue() {
  return {
      build_project_tool(),
      // check_vyx_files

      // check_cpp_files

      // perform_ui_action, start_app, get_app_ui_tree

      // verify_ui, get_ui_verification_log, save_ui_screenshot

      // init_project_path
  };
}

}  // namespace

ToolService::ToolService(ToolchainConfig toolchain, std::string project)
    : config(std::move(toolchain)), project_path(std::move(project)), napi_router(catalogue()) {}

Task<> ToolService::shutdown() {
  co_return;
}

}  // namespace sidlow
