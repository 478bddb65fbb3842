#include "ui_calibration/verification_tools.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "logging.hpp"
#include "project/names.hpp"
#include "service.hpp"
#include "ui_calibration/calibration_client.hpp"

namespace sidlow {
namespace {

struct VerifyUIRequest {
  std::optional<std::string> bundle_name;
  std::optional<std::string> device;
  std::string test_plan;
  /// For the host to give, not the assistant: it goes to the model service with every request.
  std::optional<std::string> session_id;
  bool fresh_start = false;

  RequestTable table() {
    return {"VerifyUIRequest",
            {
                {"bundleName", &bundle_name, "待测试的应用包名，不填写时自动从项目中获取"},
                {"device", &device,
                 "接受设备名称（支持子串匹配）或序列号（例如 127.0.0.1:5555）；"
                 "仅连接一台设备时自动选中，多设备环境下必须指定。"},
                {"testPlan", &test_plan, "自然语言描述的测试用例计划，包括每步的步骤以及预期结果"},
                {"sessionId", &session_id, ""},
                {"freshStart", &fresh_start, "是否在测试前重新启动应用"},
            }};
  }
};

struct GetLogRequest {
  std::string id;
  std::optional<std::int32_t> max_log_size;
  std::optional<std::string> search_keywords;

  RequestTable table() {
    return {"GetLogRequest",
            {
                {"id", &id, "校验ID"},
                {"maxLogSize", &max_log_size,
                 "可选的日志总字符数限制：默认为5000字符；传-1代表不限制字符数"},
                {"searchKeywords", &search_keywords,
                 "可选的日志搜索关键词。若需要获取完整日志内容，请传空字符串。"},
            }};
  }
};

struct SaveScreenshotRequest {
  std::string id;
  std::string dirname;

  RequestTable table() {
    return {"SaveScreenshotRequest",
            {
                {"id", &id, "verify_ui 工具返回的校验任务 ID"},
                {"dirname", &dirname, "截图保存目录，必须为绝对路径"},
            }};
  }
};

Task<ToolOutcome> ask_agent(ServiceHandle service, std::string tool_name, Json arguments) {
  auto result = co_await service->calibration->invoke_calibration_tool(std::move(tool_name),
                                                                       std::move(arguments));
  if (!result) co_return internal_error("{}", result.error());
  co_return std::move(*result);
}

Task<McpResult<std::string>> project_bundle_name(ToolService& service) {
  const auto root = co_await project_root(service);
  if (!root) co_return pass_on(root);
  log::info("verify_ui_handler, detected project path: {}", *root);
  auto name = get_bundle_name(*root);
  if (!name) {
    co_return internal_error("bundleName 未填写，自动从 AppScope/app.json5 获取失败: {}",
                             name.error());
  }
  co_return std::move(*name);
}

Task<ToolOutcome> verify_ui_handler(ServiceHandle service, VerifyUIRequest request) {
  if (!request.bundle_name) {
    const auto name = co_await project_bundle_name(*service);
    if (!name) co_return pass_on(name);
    request.bundle_name = *name;
  }
  Json arguments{
      {"bundleName", *request.bundle_name},
      {"testPlan", request.test_plan},
      {"freshStart", request.fresh_start},
  };
  if (request.device) arguments["device"] = *request.device;
  if (request.session_id) arguments["sessionId"] = *request.session_id;
  co_return co_await ask_agent(std::move(service), "verifyUI", std::move(arguments));
}

Task<ToolOutcome> get_ui_verification_log(ServiceHandle service, GetLogRequest request) {
  Json arguments{{"id", request.id}};
  if (request.max_log_size) arguments["maxLogSize"] = *request.max_log_size;
  if (request.search_keywords) arguments["searchKeywords"] = *request.search_keywords;
  return ask_agent(std::move(service), "getLog", std::move(arguments));
}

Task<ToolOutcome> save_ui_screenshot(ServiceHandle service, SaveScreenshotRequest request) {
  return ask_agent(std::move(service), "saveScreenshot",
                   {{"id", request.id}, {"dirname", request.dirname}});
}

}  // namespace

Tool verify_ui_tool() {
  return make_tool(
      "verify_ui",
      "在提供自然语言描述的功能步骤之后，本工具可以在NimbraOS设备上运行应用，执行UI操作，"
      "验证功能是否可以正确完成。\n"
      "注意：目前仅支持点击、滑动和按键操作；目前基于截图进行判断，无法判断动画等动态内容。\n"
      "返回的successPart、failPart字段描述了本次验证过程的主要步骤，"
      "id字段是本次校验的唯一标识符，可用于后续的日志查询。\n"
      "使用场景：\n"
      "1. 开发时验证：通过自然语言描述测试用例，自动执行UI操作，验证应用功能。\n"
      "2. 获取运行时日志：通过自然语言描述操作，在执行UI操作的同时，收集设备日志，帮助定位问题。",
      verify_ui_handler);
}

Tool get_ui_verification_log_tool() {
  return make_tool("get_ui_verification_log", "根据校验ID获取对应的设备运行日志",
                   get_ui_verification_log);
}

Tool save_ui_screenshot_tool() {
  return make_tool("save_ui_screenshot", "根据校验ID保存某次校验的每一步截图，返回截图文件名列表",
                   save_ui_screenshot);
}

}  // namespace sidlow
