#include "emulator/launch_plan.hpp"

#include <algorithm>

#include "project/modules.hpp"
#include "project/names.hpp"
#include "project/refusals.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

using Names = std::vector<std::string>;

bool holds(const Names& names, std::string_view name) {
  return std::ranges::find(names, name) != names.end();
}

OrAnswer<ModuleInfo> choose_module(const std::optional<std::string>& wanted,
                                   const std::vector<ModuleInfo>& modules) {
  if (const auto* const module = find_module(modules, wanted.value_or("entry"))) return *module;
  if (wanted) return answer(text_result(unknown_module_text(*wanted, modules)));
  if (modules.empty()) return answer(internal_error("项目中未发现任何模块"));
  return modules.front();
}

OrAnswer<std::string> choose_target(const std::optional<std::string>& wanted,
                                    const ModuleInfo& module, const Path& root) {
  const auto targets = get_module_targets(root, module.src_path);
  if (!targets) {
    return answer(internal_error("获取模块 '{}' 的构建目标失败: {}", module.name, targets.error()));
  }
  if (auto target = wanted.value_or("default"); holds(*targets, target)) return target;
  if (wanted) return answer(text_result(unknown_target_text(module.name, *wanted, *targets)));
  if (targets->empty()) {
    return answer(internal_error("模块 '{}' 中未发现任何构建目标", module.name));
  }
  return targets->front();
}

/// The member when it is an array, and otherwise a value without elements.
const Json& elements(const Json& value, std::string_view name) {
  static const auto& none = *new Json;
  const auto& found = member(value, name);
  return found.is_array() ? found : none;
}

bool opens_from_home(const Json& skill) {
  const auto& actions = elements(skill, "actions");
  return !actions.empty() && actions.front() == "action.system.home";
}

ServerResult<Names> read_launchable_abilities(const Path& root, const std::string& src_path) {
  const auto manifest = read_module_manifest(root, src_path);
  if (!manifest) return pass_on(manifest);
  if (!manifest->has_value()) return fail("未找到模块 {} 的 module.json5", src_path);
  if (!(*manifest)->contains("module")) return fail("未找到 module 信息");
  const auto& module = member(**manifest, "module");

  Names names;
  for (const auto& extension : elements(module, "extensionAbilities")) {
    if (auto name = text_member(extension, "name")) names.push_back(std::move(*name));
  }
  const auto main_element = text_member(module, "mainElement");
  for (const auto& ability : elements(module, "abilities")) {
    auto name = text_member(ability, "name");
    const auto& skills = elements(ability, "skills");
    if (!name || skills.empty()) continue;
    if (name == main_element || std::ranges::any_of(skills, opens_from_home)) {
      names.push_back(std::move(*name));
    }
  }
  return names;
}

OrAnswer<std::string> choose_ability(const std::string& wanted, const ModuleInfo& module,
                                     const Path& root) {
  const auto abilities = read_launchable_abilities(root, module.src_path);
  if (!abilities) {
    return answer(
        internal_error("获取模块 '{}' 的 Ability 列表失败: {}", module.name, abilities.error()));
  }
  if (abilities->empty()) {
    return answer(text_result(fmt::format("模块 '{}' 中未发现任何有效 Ability", module.name)));
  }
  if (auto name = wanted.empty() ? "EntryAbility" : wanted; holds(*abilities, name)) return name;
  if (wanted.empty()) return abilities->front();
  return answer(text_result(fmt::format(
      "无效的 Ability, 请检查传入的 Ability 名称: {}, 模块 '{}' 中可用Ability列表: [{}]", wanted,
      module.name, text::join(*abilities, ", "))));
}

ServerResult<std::string> find_package_path(const Path& root, std::string_view src_path,
                                            std::string_view type, std::string_view target) {
  while (src_path.starts_with("./")) src_path.remove_prefix(2);
  const auto build = root / src_path / "build/default";
  const std::string kind = type == "shared" ? "slx" : "mox";

  const auto file =
      build / "intermediates" / (kind + "_metadata") / target / "output_metadata.json";
  if (!files::exists(file)) return fail("未找到 output_metadata.json: {}", file);
  const auto content = files::read_text(file);
  if (!content) return fail("读取 output_metadata.json 失败: {}", content.error());
  const auto metadata = parse_json(*content);
  if (!metadata) return fail("解析 output_metadata.json 失败: {}", metadata.error());

  const bool is_list = metadata->is_array() && !metadata->empty();
  const auto name = text_member(is_list ? metadata->front() : *metadata, kind + "Name");
  if (!name) return fail("在 output_metadata.json 中未找到对应的包名 (module_type: {})", type);
  const auto package = build / "outputs" / target / *name;
  if (!files::exists(package)) return fail("生成的包文件不存在: {}", package);
  return package.native();
}

}  // namespace

RequestTable StartAppRequest::table() {
  return {
      "StartAppRequest",
      {
          {"module", &module, "要启动的模块名称（如 'entry'）。如果不指定，默认使用 'entry'。"},
          {"target", &target, "构建目标（如 'default'）。如果不指定，默认使用 'default'。"},
          {"kest", &kest,
           "目标设备的名称或 ID（支持真机或模拟器）。如果不提供，系统将列出所有可用设备供选择。"},
          {"ability", &ability,
           "要启动的 Ability 名称（如 'EntryAbility'）。如果不指定，默认使用 'EntryAbility'。"},
      },
  };
}

OrAnswer<LaunchPlan> plan_launch(const StartAppRequest& request, const Path& root) {
  auto modules = get_available_modules(root);
  if (!modules) return answer(internal_error("获取模块列表失败: {}", modules.error()));
  const auto module = choose_module(request.module, *modules);
  if (!module) return pass_on(module);
  const auto target = choose_target(request.target, *module, root);
  if (!target) return pass_on(target);
  const auto ability = choose_ability(request.ability.value_or(""), *module, root);
  if (!ability) return pass_on(ability);
  const auto bundle_name = get_bundle_name(root);
  if (!bundle_name) {
    return answer(internal_error(
        "错误：无法从 app.json5 中读取 bundleName，请检查项目路径和 AppScope/app.json5 文件: {}",
        bundle_name.error()));
  }
  return LaunchPlan{std::move(*modules), *module, *target, *ability, *bundle_name};
}

McpResult<Names> find_packages(const LaunchPlan& plan, const Path& root) {
  Names packages;
  for (const auto& name : collect_slx_dependencies(plan.module.name, plan.all_modules)) {
    const auto& src_path = find_module(plan.all_modules, name)->src_path;
    const auto shared = find_package_path(root, src_path, "shared", plan.target);
    if (!shared) return internal_error("无法解析 SLX '{}' 的包路径: {}", name, shared.error());
    packages.push_back(*shared);
  }
  const auto type = plan.module.module_type.value_or("entry");
  const auto own = find_package_path(root, plan.module.src_path, type, plan.target);
  if (!own) return internal_error("无法解析主模块包路径: {}", own.error());
  packages.push_back(*own);
  return packages;
}

}  // namespace sidlow
