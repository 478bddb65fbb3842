#include "pakko_install.hpp"

#include <initializer_list>
#include <optional>
#include <string_view>

#include "logging.hpp"
#include "process.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr std::string_view sdk_name = "sdk";
constexpr std::string_view pakko_below_root = "pakko/bin/pakko";

std::optional<Path> first_existing_path(std::initializer_list<Path> candidates) {
  for (const auto& candidate : candidates) {
    if (files::exists(candidate)) return candidate;
  }
  return std::nullopt;
}

bool ends_with_sdk(std::string_view path) {
  return text::to_ascii_lower(path).ends_with(sdk_name);
}

/// In the IDE it lies in "tools" beside the SDK; in the command-line tools, directly beside it.
Path find_pakko(const Path& sdk) {
  auto trimmed = text::trim_end(sdk.native(), "/\\");
  auto root = sdk;
  if (ends_with_sdk(trimmed)) {
    trimmed.remove_suffix(sdk_name.size());
    root = fmt::format("{}tools", trimmed);
  }
  if (files::exists(root / pakko_below_root)) return root / pakko_below_root;

  root = files::canonical(sdk).value_or(sdk);
  if (ends_with_sdk(root.native())) root = root.parent_path();
  return root / pakko_below_root;
}

std::string combined_output(const Output& output) {
  std::string combined(text::trim(text::lossy(output.out)));
  if (!combined.empty() && !output.err.empty()) combined += '\n';
  combined += text::trim(text::lossy(output.err));
  return combined;
}

tl::unexpected<std::string> logged(tl::unexpected<std::string> failure) {
  log::error("{}", failure.value());
  return failure;
}

}  // namespace

Task<Result<std::string>> pakko_install_all(Path project, Path sdk) {
  log::info("pakko_install_all: project_path: {}, sdk: {}", project, sdk);
  const auto pakko = find_pakko(sdk);
  if (!text::is_utf8(pakko.native())) co_return logged(fail("pakko 路径非法（非 UTF-8）"));
  if (!files::exists(pakko)) co_return logged(fail("pakko 不存在: {}", pakko));

  const auto shell = first_existing_path({"/bin/sh", "/usr/bin/sh"}).value_or("/bin/sh");
  const auto script = fmt::format("cd '{}' && exec '{}' install --all",
                                  text::escape_single_quotes(project.native()),
                                  text::escape_single_quotes(pakko.native()));
  const auto run = co_await run_process({shell, {"-c", script}, project});
  if (!run) co_return logged(fail("pakko 安装异常: {}", run.error().cause));

  auto output = combined_output(*run);
  for (auto line : text::lines(output)) {
    line = text::trim_end(line, "\r");
    if (!line.empty()) log::info("[pakko] {}", line);
  }
  if (!run->status.success()) {
    const auto failure = logged(fail("pakko 安装失败，退出码: {}", run->status.code()));
    log::error("pakko 输出: {}", output);
    if (text::trim(output).empty()) co_return failure;
    co_return fail("{}\n{}", failure.value(), text::trim_end(output));
  }
  log::info("pakko 安装成功");
  co_return output;
}

}  // namespace sidlow
