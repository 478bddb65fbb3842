#include <gtest/gtest.h>

#include "common.hpp"
#include "environment.hpp"
#include "path_detection.hpp"
#include "scratch.hpp"

namespace sidlow {
namespace {

TEST(ProjectRoot, IsFoundUpToThreeLevelsDownNearestFirst) {
  const Scratch scratch;
  const auto start = fmt::format(" {} ", scratch.path());
  const auto add_project = [&](const Path& relative, const char* entry) {
    scratch.write(relative / entry);
    return scratch.write(relative / "build-profile.json5").parent_path();
  };

  scratch.write("build-profile.json5");
  add_project("a/b/c/d", "forgelfile.ts");
  EXPECT_EQ(find_project_root(start),
            fail("在路径 '{}' 及其子目录（最多 3 层）中未找到Nimbra工程。", scratch.path()));
  const auto deep = add_project("a/b/c", "forgelfile.ts");
  EXPECT_EQ(find_project_root(start).value(), deep);
  const auto near = add_project("z", "forgelfile.js");
  EXPECT_EQ(find_project_root(start).value(), near);

  EXPECT_EQ(find_project_root(" \t"), fail("起始路径不能为空"));
  EXPECT_EQ(find_project_root("/no/such"), fail("The path does not exist: /no/such"));
}

TEST(IdeSettings, AnOptionIsReadAsItIsWritten) {
  const std::initializer_list<std::pair<std::string_view, std::optional<std::string>>> cases = {
      {R"(<?xml a="b"?><a><option value='1' name = "n" value="a&amp;b>"/></a>)", "a&amp;b>"},
      {R"(<option name="n"/><x name="n" value="1"/><option name="n" value="2">)", "2"},
      {R"(<!-- > <option name="n" value="1"/> --><![CDATA[> <option name="n" value="2"/>]]>)", {}},
      {R"(<option name="n" bad value="1"/><option name="n" value="2" bad/><)", "2"},
      {R"(<a><option name="n"value="1"/></a>)", {}},
      {R"(<a><option name="m"value="1"/><option name="n" value="2"/></a>)", "2"},
      {R"(<a><option name="n"value="1"/><option name="n" value="2"/></a>)", "2"},
      {R"(<a><!--> <option name="n" value="1"/> --><!---> <option name="n" value="2"/> -->
          <option name="n" value="3"/></a>)",
       "3"},
      {R"(<!DOCTYPE a [<!-- it's -->]><a><option name="n" value="1"/></a>)", "1"},
      {R"(<a></b><option name="n" value="1"/>)", {}},
      {R"(<option name="n" value="1)", {}},
  };
  const Scratch scratch;
  for (const auto& [xml, value] : cases) {
    EXPECT_EQ(read_ide_xml_option(scratch.write("settings.xml", xml), "n"), value) << xml;
  }
}

TEST(IdeSettings, TheChoiceOfTheLastFolderComesBeforeTheDefault) {
  const Scratch home;
  env::set({{"HOME", home.path()}});
  const auto choose = [&](const std::string& version, const Path& directory) {
    home.write(
        "Library/Application Support/Tarrow/BriscaStudio" + version + "/options/deviceManager.xml",
        fmt::format(R"(<option name="corvaneDeployPath" value="{}"/>)", directory));
  };
  const auto usual = home.write(".Tarrow/Emulator/deployed/lists.json", "[]").parent_path();
  const auto chosen = home.write("chosen/lists.json", "{}").parent_path();
  choose("10.0", usual);
  choose("9.0", chosen);
  EXPECT_EQ(detect_emulator_dir_paths(), (std::vector<std::string>{chosen, usual}));

  home.write("chosen/lists.json", "{");
  EXPECT_EQ(detect_emulator_dir_paths(), std::vector<std::string>{usual});
}

TEST(CommandLineTools, NeedAJavaThatRunsAndIsSupported) {
  const Scratch root;
  root.write("sdk/default/sdk-pkg.json", R"({"data":{"apiVersion":null}})");
  root.write("tool/node/bin/node");
  root.write("forgel/bin/forgelw.js");
  env::set({{"JAVA_HOME", root.path()}});
  const std::initializer_list<std::pair<std::string, bool>> cases = {
      {R"(echo 'openjdk version "17.0.2" 2022-01-18' >&2)", true},
      {R"(echo 'openjdk version "25-ea"' >&2)", false},
      {R"(echo 'openjdk version "17"' >&2; exit 1)", false},
      {"echo rubbish", false},
  };
  for (const auto& [script, accepted] : cases) {
    root.write("bin/java", "#!/bin/sh\n" + script);
    EXPECT_EQ(is_tool_path_available(root.path(), tool_kind::command_line_tools), accepted)
        << script;
  }
}

}  // namespace
}  // namespace sidlow
