#include "project/modules.hpp"

#include <algorithm>
#include <map>
#include <ranges>
#include <set>

#include "json5.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

/// Each link copies a module with its dependencies, so without a limit a small package file that
/// names one directory over and over would fill the memory.
constexpr int max_links_to_one_module = 8;

/// The records as the log shows them.
struct DebugForm {
  static std::string of(const std::string& text) { return text::quote(text); }

  static std::string of(const DependencyInfo& dependency) {
    return fmt::format("DependencyInfo {{ name: {}, path: {} }}", of(dependency.name),
                       of(dependency.path));
  }

  static std::string of(const ModuleInfo& module) {
    return fmt::format(
        "ModuleInfo {{ name: {}, src_path: {}, module_type: {}, dependencies: {}, "
        "dependent_modules: {} }}",
        of(module.name), of(module.src_path), of(module.module_type), of(module.dependencies),
        of(module.dependent_modules));
  }

  template <class T>
  static std::string of(const std::optional<T>& value) {
    return value ? fmt::format("Some({})", of(*value)) : "None";
  }

  template <class T>
  static std::string of(const std::vector<T>& values) {
    std::vector<std::string> forms(values.size());
    std::ranges::transform(values, forms.begin(), [](const T& value) { return of(value); });
    return fmt::format("[{}]", text::join(forms, ", "));
  }
};

Path dependency_path(const Path& package_dir, const std::string& name, std::string_view version) {
  if (constexpr std::string_view prefix = "file:"; version.starts_with(prefix)) {
    version.remove_prefix(prefix.size());
  } else if (!version.starts_with('.')) {
    return package_dir / "zu_modules" / name;
  }
  const auto path = version.starts_with('.') ? package_dir / version : Path(version);
  return files::canonical(path).value_or(path);
}

/// None when the module's package file cannot be read.
std::optional<std::vector<DependencyInfo>> read_dependencies(const Path& package_dir) {
  std::vector<DependencyInfo> dependencies;
  const auto file = package_dir / "zu-package.json5";
  if (!files::exists(file)) return dependencies;
  const auto package = parse_json5_value(files::read_text(file).value_or(""));
  if (!package) return std::nullopt;

  const auto& declared = member(*package, "dependencies");
  if (!declared.is_object()) return dependencies;
  for (const auto& [name, value] : declared.items()) {
    if (name.empty()) continue;
    const auto version = value.is_string() ? value.get<std::string>() : "";
    log::info("version path is {}", version);
    dependencies.push_back({name, dependency_path(package_dir, name, version)});
  }
  return dependencies;
}

void link_dependent_modules(const Path& root, std::vector<ModuleInfo>& modules) {
  std::map<Path, ModuleInfo> by_directory;
  for (auto module : modules) {
    module.dependent_modules.reset();
    if (const auto directory = files::canonical(root / module.src_path)) {
      by_directory.try_emplace(*directory, std::move(module));
    }
  }
  for (auto& module : modules) {
    if (!module.dependencies) continue;
    std::vector<ModuleInfo> linked;
    std::map<const ModuleInfo*, int> links;
    for (const auto& dependency : *module.dependencies) {
      const auto directory = files::canonical(dependency.path.value_or(""));
      const auto found = directory ? by_directory.find(*directory) : by_directory.end();
      if (found != by_directory.end() && ++links[&found->second] <= max_links_to_one_module) {
        linked.push_back(found->second);
      }
    }
    if (linked.empty()) continue;
    log::info("模块 '{}' 的依赖模块: {}", module.name, DebugForm::of(linked));
    module.dependent_modules = std::move(linked);
  }
}

}  // namespace

ServerResult<std::optional<Json>> read_module_manifest(const Path& root,
                                                       std::string_view src_path) {
  const auto file = root / src_path / "src/main/module.json5";
  if (!files::exists(file)) return std::optional<Json>();
  const auto text = files::read_text(file);
  if (!text) return fail("读取模块 {} 的 module.json5 失败: {}", src_path, text.error());
  auto manifest = parse_json5_value(*text);
  if (!manifest) return fail("解析 module.json5 失败: {}", manifest.error());
  return std::make_optional(std::move(*manifest));
}

ServerResult<std::string> get_module_type(const Path& root, std::string_view src_path) {
  const auto manifest = read_module_manifest(root, src_path);
  if (!manifest) return pass_on(manifest);
  if (!manifest->has_value()) return "kib";
  return text_member(member(**manifest, "module"), "type").value_or("entry");
}

ServerResult<std::vector<ModuleInfo>> get_available_modules(const Path& root) {
  auto profile = read_build_profile(root);
  if (!profile) return pass_on(profile);
  auto& modules = profile->modules;

  for (auto& module : modules) {
    if (!module.module_type) {
      if (auto type = get_module_type(root, module.src_path)) module.module_type = *type;
    }
    if (auto found = read_dependencies(root / module.src_path)) {
      module.dependencies = std::move(found);
    }
  }
  link_dependent_modules(root, modules);

  log::info("所有模块及其依赖解析完成，共 {} 个模块", modules.size());
  for (const auto& module : modules) {
    if (!module.dependencies) continue;
    log::info("模块 '{}' 的所有依赖 (共 {}): {}", module.name, module.dependencies->size(),
              DebugForm::of(*module.dependencies));
  }
  return std::move(modules);
}

const ModuleInfo* find_module(const std::vector<ModuleInfo>& modules, std::string_view name) {
  const auto found = std::ranges::find(modules, name, &ModuleInfo::name);
  return found == modules.end() ? nullptr : &*found;
}

std::vector<std::string> collect_slx_dependencies(std::string_view name,
                                                  const std::vector<ModuleInfo>& modules) {
  std::map<std::string_view, const ModuleInfo*> by_name;
  for (const auto& module : modules) by_name.try_emplace(module.name, &module);

  // Depth first, on a stack of our own: a chain of modules may be longer than the thread's.
  std::vector<const ModuleInfo*> waiting;
  std::set<const ModuleInfo*> visited;
  const auto enter = [&](const ModuleInfo* module) {
    if (!visited.insert(module).second || !module->dependencies) return;
    for (const auto& dependency : std::views::reverse(*module->dependencies)) {
      const auto found = by_name.find(dependency.name);
      if (found != by_name.end()) waiting.push_back(found->second);
    }
  };
  if (const auto* const start = find_module(modules, name)) enter(start);

  std::vector<std::string> shared;
  std::set<const ModuleInfo*> listed;
  while (!waiting.empty()) {
    const auto* const next = waiting.back();
    waiting.pop_back();
    if (next->module_type == "shared" && listed.insert(next).second) shared.push_back(next->name);
    enter(next);
  }
  return shared;
}

}  // namespace sidlow
