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

}  // namespace
}  // namespace sidlow
