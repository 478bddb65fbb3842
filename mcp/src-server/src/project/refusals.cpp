/*
 * Builds the replies for an unknown module, build target or build mode: the rejected name, then
 * the valid ones, one per line. The callers decide that a name is invalid and pass in the
 * candidates. The public functions differ in heading and line format and share format_lines.
 */
#include "project/refusals.hpp"

#include <algorithm>

#include "text.hpp"

namespace sidlow {
namespace {

std::string format_list_line(std::string_view name) {
  return fmt::format("  - {}", name);
}

// Without an explicit debuggable setting the line shows the default, which is false just for
// "release" in either case: "Release" gives false, "debug" gives true.
std::string format_build_mode_line(const BuildMode& mode) {
  const auto line = format_list_line(mode.name);
  if (const auto debuggable = mode.build_option.value_or(BuildOption()).debuggable) {
    return fmt::format("{} (debuggable={})", line, *debuggable);
  }
  return fmt::format("{} (debuggable默认={})", line, text::to_lower(mode.name) != "release");
}

// `formatting` is the line formatter, optionally followed by a projection such as
// &ModuleInfo::name.
template <class T, class... Formatting>
std::string format_lines(const std::vector<T>& entries, Formatting... formatting) {
  std::vector<std::string> lines(entries.size());
  std::ranges::transform(entries, lines.begin(), formatting...);
  return text::join(lines, "\n");
}

}  // namespace

std::string unknown_module_text(std::string_view name, const std::vector<ModuleInfo>& modules) {
  return fmt::format("无效的模块名称: '{}'。\n当前项目可用模块：\n{}", name,
                     format_lines(modules, format_list_line, &ModuleInfo::name));
}

std::string unknown_target_text(std::string_view module, std::string_view target,
                                const std::vector<std::string>& targets) {
  return fmt::format("模块 '{}' 中无效的构建目标: '{}'。\n可用构建目标：\n{}", module, target,
                     format_lines(targets, format_list_line));
}

std::string unknown_build_mode_text(std::string_view name, const std::vector<BuildMode>& modes) {
  return fmt::format("无效的构建模式: '{}'。\n当前项目可用构建模式（buildModeSet）：\n{}", name,
                     format_lines(modes, format_build_mode_line));
}

}  // namespace sidlow
