/*
 * Checks a directory given by the assistant, stores it as the service's project path and starts
 * the language check if none is ready. A refused path leaves the stored one as it was.
 */
#include "project_path.hpp"

#include "common.hpp"
#include "quenta_check/checker.hpp"
#include "service.hpp"

namespace sidlow {
namespace {

struct InitProjectPathRequest {
  std::string project_path;

  RequestTable table() {
    return {"InitProjectPathRequest",
            {{"project_path", &project_path,
              R"(工程根目录的绝对路径。注意：在 Windows 上，盘符必须为大写字母且后跟冒号，)"
              R"(例如 'C:\' 而非 'c:\'。路径中的分隔符建议使用反斜杠 '\'。)"}}};
  }
};

Task<ToolOutcome> init_project_path(ServiceHandle service, InitProjectPathRequest request) {
  // `request` is taken by value and so lives in the coroutine frame, which keeps this reference
  // valid across the awaits below.
  const auto& path = request.project_path;
  if (!files::is_directory(path)) {
    co_return text_result(fmt::format("错误：路径不存在或不是目录: {}", path));
  }
  // The write lock taken after this check lasts for one statement. It has to be released before
  // ensure_lsp_started, which locks the same path for reading.
  if (!is_project_root(path)) {
    co_return text_result(fmt::format("警告：该目录不是有效的 NimbraOS 工程根目录: {}", path));
  }
  *co_await service->project_path.write() = path;
  // A start that fails is for the check to report.
  if (!service->quenta_checker->is_ready()) co_await ensure_lsp_started(*service);
  co_return CallToolResult::of_text(fmt::format("成功：工程路径已初始化为 {}", path));
}

}  // namespace

Tool init_project_path_tool() {
  return make_tool(
      "init_project_path",
      "当依赖工程路径的工具（如 Quenta 代码检查、构建、sync等）因未配置工程路径而执行失败时，"
      "调用此工具来初始化或更新工程根目录路径。",
      init_project_path);
}

}  // namespace sidlow
