#include "ui_action/ui_action.hpp"

#include "common.hpp"
#include "emulator/device_choice.hpp"
#include "emulator/xabo.hpp"
#include "logging.hpp"
#include "service.hpp"
#include "text.hpp"
#include "ui_action/input_command.hpp"
#include "ui_action/screenshot.hpp"

namespace sidlow {
namespace {

Task<ServerResult<std::string>> send_input(UiTarget target, UiActionRequest request) {
  const auto input = input_command(request);
  if (!input) co_return failure_answer(input.error());
  const auto output = co_await run_xabo_for_action(std::move(target), input->command.args());
  if (!output) co_return output;

  OrderedJson report{{"success", true}, {"command", input->command.shown()}, {"output", *output}};
  if (input->action) report["action"] = *input->action;
  co_return to_compact(report);
}

/// Gives the answer text. A refused request is an answer too, not an error.
Task<ServerResult<std::string>> execute_ui_action(UiActionRequest request, std::string project_path,
                                                  std::optional<std::string> id, Path sdk) {
  const auto root = find_project_root(project_path);
  if (!root) {
    co_return fail("Failed to find nimbra project: {}: {}", McpError::internal, root.error());
  }
  log::info("perform_ui_action, detected project path: {}", *root);

  UiTarget target{std::move(sdk), *root, std::move(id)};
  if (text::to_lower(request.action_type) == "screenshot") {
    co_return co_await take_screenshot(std::move(target), std::move(request), project_path);
  }
  co_return co_await send_input(std::move(target), std::move(request));
}

Task<ToolOutcome> perform_ui_action(ServiceHandle service, UiActionRequest request) {
  const auto project_path = co_await service->project_path.copy();
  const auto id = co_await choose_action_target(service->config, request.kest);
  if (!id) co_return id.error();

  auto report =
      co_await execute_ui_action(std::move(request), project_path, *id, service->config.sdk_path);
  if (!report) co_return text_result(failure_answer(report.error().text()));
  co_return CallToolResult::of_text(std::move(*report));
}

}  // namespace

Tool perform_ui_action_tool() {
  return make_tool("perform_ui_action",
                   "统一的UI操作工具，支持 click(单击)、directionalFling(方向滑动)、"
                   "inputText(输入文本)、keyEvent(按键事件)、screenshot(截图)五种操作类型。",
                   perform_ui_action);
}

}  // namespace sidlow
