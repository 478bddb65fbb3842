#include "build_mox/build_plan.hpp"

#include <algorithm>
#include <map>

#include "logging.hpp"
#include "project/modules.hpp"
#include "project/names.hpp"
#include "project/refusals.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

using Args = std::vector<std::string>;

constexpr const char* default_build_mode = "debug";

/// The module that a request names.
struct ModuleChoice {
  std::string text;  ///< As the request has it, with its target if any.
  std::string type;
  std::string name;
  std::vector<ModuleInfo> all_modules;
};

OrAnswer<ModuleChoice> choose_module(const std::string& text, const Path& root) {
  const auto at = text.find('@');
  const auto name = text.substr(0, at);
  auto modules = get_available_modules(root);
  if (!modules) return answer(internal_error("获取模块列表失败: {}", modules.error()));
  const auto* const module = find_module(*modules, name);
  if (module == nullptr) return answer(text_result(unknown_module_text(name, *modules)));
  const auto type = get_module_type(root, module->src_path);
  if (!type) return answer(internal_error("获取模块类型失败: {}", type.error()));

  if (at != std::string::npos) {
    const auto target = text.substr(at + 1);
    const auto targets = get_module_targets(root, module->src_path);
    if (!targets) {
      return answer(internal_error("获取模块 '{}' 的构建目标失败: {}", name, targets.error()));
    }
    if (std::ranges::find(*targets, target) == targets->end()) {
      return answer(text_result(unknown_target_text(name, target, *targets)));
    }
  }
  return ModuleChoice{text, *type, name, std::move(*modules)};
}

/// The two built-in modes, and those that the project adds or redefines.
std::vector<BuildMode> available_build_modes(const BuildProfile& profile) {
  std::vector<BuildMode> modes = {{"debug", std::nullopt}, {"release", std::nullopt}};
  if (!profile.app) return modes;
  std::map<std::string, std::size_t> places = {{"debug", 0}, {"release", 1}};
  for (const auto& mode : profile.app->build_modes) {
    const auto [place, is_new] = places.try_emplace(mode.name, modes.size());
    (is_new ? modes.emplace_back() : modes[place->second]) = mode;
  }
  return modes;
}

Result<> check_build_mode(const std::string& name, const Path& root) {
  const auto profile = read_build_profile(root);
  if (!profile) return fail("获取可用构建模式失败: {}", profile.error());
  const auto modes = available_build_modes(*profile);
  if (std::ranges::find(modes, name, &BuildMode::name) != modes.end()) return {};
  return tl::unexpected(unknown_build_mode_text(name, modes));
}

/// A module is built together with the shared modules that it needs, for the same target.
Args module_args(const ModuleChoice& module) {
  const auto shared = collect_slx_dependencies(module.name, module.all_modules);
  if (!shared.empty()) {
    log::info("[SLX] 识别到所有 SLX 依赖 (含递归): {}", text::quote_list(shared));
  }

  const auto pieces = text::split(module.text, '@');
  const auto target = pieces.size() > 1 ? pieces[1] : "default";
  auto selection = "module=" + module.text;
  for (const auto& name : shared) selection += fmt::format(",{}@{}", name, target);

  Args args = {"--mode", "module", "-p", selection};
  if (module.type != "shared" && module.type != "kib") args.emplace_back("assembleMox");
  if (module.type == "shared" || !shared.empty()) args.emplace_back("assembleSlx");
  if (module.type == "kib") args.emplace_back("assembleKib");
  return args;
}

Result<Args> build_forgel_args(const BuildProjectRequest& request,
                               const std::optional<ModuleChoice>& module) {
  if (module && request.product) return fail("参数冲突，只能指定模块构建或构建app");
  const auto product = "product=" + request.product.value_or("default");
  auto args =
      module ? module_args(*module) : Args{"--mode", "project", "-p", product, "assembleApp"};

  args.insert(args.end(), {"-p", "buildMode=" + request.build_mode.value_or(default_build_mode)});
  if (const auto jump = request.enable_inspector_source_jump) {
    args.insert(args.end(), {"-p", fmt::format("debugLine={}", *jump)});
  }
  args.emplace_back("--daemon");
  return args;
}

}  // namespace

RequestTable BuildProjectRequest::table() {
  return {
      "BuildProjectRequest",
      {
          {"clean", &clean,
           "是否在构建前执行 clean 清理构建产物（类似 make clean 或 mvn clean）"
           "。如果为 true，则会先执行清理然后再进行构建。"},
          {"module", &module,
           "指定的模块及 Target（如 'entry@default'，或省略 @target 构建该模块所有 target）。"
           "如果不传，则视为构建整个 APP。"},
          {"product", &product, "指定的 Product 名称（仅在构建整个 APP 时有效）"},
          {"build_mode", &build_mode,
           "构建模式，值为 build-profile.json5 中 buildModeSet 定义的模式的 name 字段"
           "（如内置的 'debug'、'release'，或用户自定义的模式名称）。如果不传，默认为 'debug'。"},
          {"enable_inspector_source_jump", &enable_inspector_source_jump,
           "支持mox包运行后，从获取到UI树json文件中精准对应到源码位置。"},
          {"log_path", &log_path,
           "构建日志保存路径：若指定，则将所有的构建日志保存到该路径下。日志文件使用后记得清理"},
      },
  };
}

OrAnswer<Args> plan_build(const BuildProjectRequest& request, const Path& root) {
  std::optional<ModuleChoice> module;
  if (request.module) {
    auto chosen = choose_module(*request.module, root);
    if (!chosen) return pass_on(chosen);
    module = std::move(*chosen);
  }
  const auto mode = check_build_mode(request.build_mode.value_or(default_build_mode), root);
  if (!mode) return answer(text_result(mode.error()));
  auto args = build_forgel_args(request, module);
  if (!args) return answer(text_result(args.error()));
  return std::move(*args);
}

}  // namespace sidlow
