#include "ui_dump/ui_dump.hpp"

#include "emulator/device_choice.hpp"
#include "emulator/xabo.hpp"
#include "logging.hpp"
#include "project/names.hpp"
#include "service.hpp"
#include "text.hpp"
#include "ui_dump/inspector.hpp"
#include "ui_dump/process_id.hpp"

namespace sidlow {
namespace {

enum class UiDumpMode : std::uint8_t { Simple, Full };

struct UiDumpRequest {
  RequestTable table() {
    const Choice modes{
        "UiDumpMode",
        {
            {"simple", "获取窗口节点信息（WindowManagerService element dump）"},
            {"full", "获取完整UI树"},
        },
        [this](std::size_t index) { mode = static_cast<UiDumpMode>(index); },
    };
    return {
        "UiDumpRequest",
        {
            {"mode", modes, "dump模式：simple-获取窗口节点信息，full-获取完整UI树"},
            {"outputDirectory", &output_directory, "保存 JSON 文件的目录绝对路径"},
            {"kest", &kest, kest_description},
        },
    };
  }

  UiDumpMode mode;
  std::string output_directory;
  std::optional<std::string> kest;
};

ServerResult<std::string> read_bundle_name(const Path& root) {
  if (const auto file = root / "AppScope/app.json5"; files::exists(file)) {
    const auto content = files::read_text(file);
    if (!content) return fail("Failed to read app.json5: {}", content.error());
    if (auto name = find_bundle_name(*content)) return std::move(*name);
  }
  return fail("Could not determine bundleName from project files");
}

/// The first number that follows "Highlighted windows:", with any white space between the words.
std::optional<std::string_view> find_highlighted_window(std::string_view dump) {
  constexpr std::string_view first = "Highlighted";
  constexpr std::string_view second = "windows:";
  for (auto at = dump.find(first); at != std::string_view::npos; at = dump.find(first)) {
    dump.remove_prefix(at + first.size());
    const auto rest = text::trim_start(dump);
    if (rest.size() == dump.size() || !rest.starts_with(second)) continue;
    const auto id = text::leading_digits(text::trim_start(rest.substr(second.size())));
    if (!id.empty()) return id;
  }
  return std::nullopt;
}

Task<ServerResult<std::string>> ask_window_manager(UiTarget target, std::string options) {
  return run_xabo_for_dump(std::move(target), {"shell", "kazdumper", "-s", "WindowManagerService",
                                               "-a", std::move(options)});
}

Task<ServerResult<std::string>> dump_highlighted_window(UiTarget target) {
  const auto windows = co_await ask_window_manager(target, "-a");
  if (!windows) co_return windows;
  const auto id = find_highlighted_window(*windows);
  if (!id) co_return fail("Failed to locate highlighted window id. Output: {}", *windows);
  const auto test_mode = co_await run_xabo_for_dump(
      target, {"shell", "param", "set", "persist.ulo.testmode.enabled", "1"});
  if (!test_mode) co_return test_mode;
  co_return co_await ask_window_manager(target, fmt::format("-w {} -inspector", *id));
}

ServerResult<Path> save_dump(const UiDumpRequest& request, std::string_view bundle_name,
                             std::string_view dump) {
  const Path directory = request.output_directory;
  if (!files::exists(directory)) {
    const auto made = files::create_directories(directory);
    if (!made) return fail("Failed to create output directory: {}", made.error());
  }
  const bool full = request.mode == UiDumpMode::Full;
  auto file =
      directory / fmt::format("{}_dump_{}_{}.{}", full ? "full" : "simple", short_name(bundle_name),
                              local_time("%Y%m%d%H%M%S%3f"), full ? "json" : "txt");
  // In one step, so that a full disk leaves no half of a dump.
  const auto written = files::replace(file, dump);
  if (!written) return fail("Failed to write file: {}", written.error());
  return file;
}

Task<ServerResult<Path>> dump_to_file(UiTarget target, UiDumpRequest request) {
  const auto bundle_name = read_bundle_name(target.project_root);
  if (!bundle_name) co_return pass_on(bundle_name);
  auto dumping = request.mode == UiDumpMode::Full ? dump_full_ui_tree(target, *bundle_name)
                                                  : dump_highlighted_window(target);
  const auto dump = co_await std::move(dumping);
  if (!dump) co_return pass_on(dump);
  co_return co_await run_blocking([&] { return save_dump(request, *bundle_name, *dump); });
}

Task<ToolOutcome> handle_ui_dump(ServiceHandle service, UiDumpRequest request) {
  const auto root = co_await project_root(*service);
  if (!root) co_return pass_on(root);
  log::info("handle_ui_dump, detected project path: {}", *root);
  const auto id = co_await choose_dump_target(service->config, request.kest);
  if (!id) co_return id.error();

  const auto file = co_await dump_to_file({service->config.sdk_path, *root, *id}, request);
  if (file) co_return CallToolResult::of_text(*file);
  if (text::contains(file.error().text(), "PID not found")) {
    co_return text_result("应用未启动，请先启动应用");
  }
  co_return internal_error("{}", file.error());
}

}  // namespace

Tool get_app_ui_tree_tool() {
  return make_tool("get_app_ui_tree",
                   "获取 UI 信息并保存为 JSON 文件。"
                   "simple模式：获取窗口节点信息（WindowManagerService element dump）；"
                   "full模式：获取完整UI树。",
                   handle_ui_dump);
}

}  // namespace sidlow
