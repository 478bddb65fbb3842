// The only file that knows all the tools and their client states.

#include <utility>

#include "build_mox/build_project.hpp"
#include "cpp_check/check_cpp_files.hpp"
#include "cpp_check/state.hpp"
#include "emulator/start_app.hpp"
#include "project_path.hpp"
#include "quenta_check/check_vyx_files.hpp"
#include "quenta_check/checker.hpp"
#include "service.hpp"
#include "ui_action/ui_action.hpp"
#include "ui_calibration/calibration_client.hpp"
#include "ui_calibration/verification_tools.hpp"
#include "ui_dump/ui_dump.hpp"

namespace sidlow {
namespace {

/// In the order in which `listTools` shows them.
ToolList catalogue() {
  return {
      build_project_tool(),      check_vyx_files_tool(),
      check_cpp_files_tool(),    perform_ui_action_tool(),
      start_app_tool(),          get_app_ui_tree_tool(),
      verify_ui_tool(),          get_ui_verification_log_tool(),
      save_ui_screenshot_tool(), init_project_path_tool(),
  };
}

}  // namespace

ToolService::ToolService(ToolchainConfig toolchain, std::string project)
    : config(std::move(toolchain)),
      project_path(std::move(project)),
      quenta_checker(std::make_shared<QuentaChecker>()),
      cpp_check(std::make_shared<CppCheckState>()),
      calibration(std::make_shared<CalibrationClient>(config.sdk_path)),
      napi_router(catalogue()) {}

Task<> ToolService::shutdown() {
  co_await quenta_checker->shutdown();
  co_await cpp_check->retire();
}

}  // namespace sidlow
