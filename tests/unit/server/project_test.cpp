#include <gtest/gtest.h>

#include "project/modules.hpp"
#include "project/names.hpp"
#include "scratch.hpp"

namespace sidlow {
namespace {

TEST(BundleName, IsNeverTakenFromAComment) {
  const std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {"// \"bundleName\": \"old\"\n/* \"bundleName\": \"older\" */ \"bundleName\" : \"a\"", "a"},
      {R"("site": "https://x/*", 'it\'s': 1, "bundleName": /* now */ "b" ]] cut)", "b"},
      {R"("bundleName": "", "bundleName": "c")", "c"},
      {R"(/* "bundleName": "never closed")", {}},
      {R"("bundleName": "cut short)", {}},
  };
  for (const auto& [text, name] : cases) EXPECT_EQ(find_bundle_name(text), name) << text;
}

TEST(Modules, AreLinkedByTheDirectoriesOfTheirDependencies) {
  const Scratch project;
  project.write("build-profile.json5", R"({modules: [
    {name: 'a', srcPath: 'a'}, {name: 'b', srcPath: 'b', type: 'shared'}, {name: 'c', srcPath: 'c'},
  ]})");
  project.write("a/zu-package.json5", "{dependencies: {z: 'file:../b', y: '^1.0.0', '': '.'}}");
  project.write("b/zu-package.json5", "{");
  project.write("c/src/main/module.json5", "{}");

  const auto modules = get_available_modules(project.path()).value();
  const auto& dependencies = modules[0].dependencies.value();
  ASSERT_EQ(dependencies.size(), 2);
  EXPECT_EQ(dependencies[0].path, project.path() / "a/zu_modules/y");
  EXPECT_EQ(dependencies[1].path, project.path() / "b");
  EXPECT_EQ(modules[0].dependent_modules.value().at(0).name, "b");
  EXPECT_FALSE(modules[1].dependencies.has_value());
  EXPECT_TRUE(modules[2].dependencies.value().empty());
  EXPECT_EQ(modules[0].module_type, "kib");
  EXPECT_EQ(modules[1].module_type, "shared");
  EXPECT_EQ(modules[2].module_type, "entry");
}

TEST(Modules, DoNotMultiplyWhenOneDirectoryIsNamedOverAndOver) {
  const Scratch project;
  project.write("build-profile.json5", "{modules: [{name: 'a', srcPath: 'a'}]}");
  std::string members;
  for (int i = 0; i < 1000; ++i) members += fmt::format("d{}: '.',", i);
  project.write("a/zu-package.json5", "{dependencies: {" + members + "}}");

  const auto module = get_available_modules(project.path()).value().front();
  EXPECT_EQ(module.dependencies.value().size(), 1000);
  EXPECT_LT(module.dependent_modules.value().size(), 10);
}

TEST(SharedDependencies, AreFoundAlongAChainOfAnyLength) {
  constexpr std::size_t count = 300'000;
  const auto name = [](std::size_t index) { return std::to_string(index % count); };
  std::vector<ModuleInfo> ring;
  ring.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::vector<DependencyInfo> dependencies{{name(i + 1), {}}, {name(i + 2), {}}};
    ring.push_back({name(i), ".", "shared", dependencies, {}});
  }
  const auto shared = collect_slx_dependencies("0", ring);
  ASSERT_EQ(shared.size(), count);
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(shared[i], name(i + 1));
}

}  // namespace
}  // namespace sidlow
