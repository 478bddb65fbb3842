#include "build_mox/build_project.hpp"

#include "build_mox/build_plan.hpp"
#include "build_mox/runner.hpp"
#include "logging.hpp"
#include "pakko_install.hpp"
#include "quenta_check/checker.hpp"
#include "service.hpp"

namespace sidlow {
namespace {

/// What the runs of one call have printed, each under its heading.
struct BuildReport {
  void add(std::string_view heading, BuildRunResult run) {
    append(full_log, heading, std::move(run.full_log));
    append(answer_text, heading, std::move(run.short_log));
    success = run.success;
  }

  /// Builds in the room of `log`, which may be many megabytes, rather than copying it.
  static void append(std::string& text, std::string_view heading, std::string log) {
    log.insert(0, text.append(heading));
    text = std::move(log);
  }

  std::string full_log;
  std::string answer_text;
  bool success = true;  ///< Of the last run.
};

Result<> check_toolchain_paths(const ToolchainConfig& config) {
  const std::initializer_list<std::pair<std::string_view, const Path&>> required = {
      {"Node", config.node_path},
      {"Forgel", config.forgel_path},
      {"Nimbra SDK", config.sdk_path},
      {"JRE", config.java_home},
  };
  for (const auto& [name, path] : required) {
    if (!files::exists(path)) return fail("{} path not found: {}", name, path);
  }
  return {};
}

/// Writes the full log, and returns the notice for the answer.
std::string save_build_log(std::string_view full_log, const std::string& log_path,
                           const Path& root) {
  auto file = root / log_path;
  if (files::is_directory(file) || log_path.ends_with('/') || log_path.ends_with('\\')) {
    file /= fmt::format("build_{}.log", local_time("%Y%m%d_%H%M%S"));
  }
  files::create_directories(file.parent_path());
  if (!files::write(file, full_log)) {
    return fmt::format("\n\n[Log Error] Failed to save build log to: {}", file);
  }
  return fmt::format(
      "\n\n[Log Saved] The full build log has been saved to: {}\n"
      "You can read this file to view the complete log.",
      file);
}

Task<ToolOutcome> build_project(ServiceHandle service, BuildProjectRequest request) {
  const auto& config = service->config;
  const auto root = co_await project_root(*service);
  if (!root) co_return pass_on(root);
  log::info("build_project, detected project path: {}", *root);

  if (const auto found = check_toolchain_paths(config); !found) {
    co_return text_result(fmt::format("环境配置错误: {}", found.error()));
  }
  if (const auto installed = co_await pakko_install_all(*root, config.sdk_path); !installed) {
    co_return text_result(fmt::format("pakko 依赖安装失败: {}", installed.error()));
  }
  const auto args = co_await run_blocking([&] { return plan_build(request, *root); });
  if (!args) co_return args.error();

  BuildReport report;
  if (request.clean.value_or(false)) {
    auto run = co_await run_command_streaming({"clean", "--no-daemon"}, config, *root);
    if (!run) co_return text_result(fmt::format("清理项目失败: {}", run.error()));
    report.add("=== Clean Output ===\n", std::move(*run));
  }
  if (report.success) {
    auto run = co_await run_command_streaming(*args, config, *root);
    if (!run) co_return text_result(run.error().text());
    report.add("=== Build Output ===\n", std::move(*run));
  }
  // The language server cannot start on a project that was never built.
  if (report.success) co_await ensure_lsp_started(*service);

  if (const auto& path = request.log_path) {
    report.answer_text +=
        co_await run_blocking([&] { return save_build_log(report.full_log, *path, *root); });
  }
  co_return report.success ? CallToolResult::of_text(std::move(report.answer_text))
                           : text_result(std::move(report.answer_text));
}

}  // namespace

Tool build_project_tool() {
  return make_tool(
      "build_project",
      "执行编译构建导出构建产物。支持构建整个 APP 或特定模块（MOX/SLX/KIB）。"
      "当需要重新构建或清理项目缓存时请将 clean 参数设为 true，这将在构建前执行清理clean。",
      build_project);
}

}  // namespace sidlow
