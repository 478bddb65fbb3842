#include "build_mox/runner.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include "scratch.hpp"

namespace sidlow {
namespace {

using namespace std::chrono_literals;

ServerResult<BuildRunResult> run_script(const Scratch& scratch, std::string_view script) {
  ToolchainConfig toolchain;
  toolchain.node_path = "/bin/sh";
  toolchain.forgel_path = scratch.write("tool", script);
  return block_on(run_command_streaming({}, toolchain, scratch.path(), 2s));
}

TEST(BuildRunner, KillsASilentRunButNotALongOne) {
  const Scratch scratch;
  EXPECT_EQ(run_script(scratch, "echo $$ >pid; exec sleep 999").error().text(),
            "构建超时：2秒内没有任何日志输出。请检查您的网络或构建配置。");
  EXPECT_NE(kill(std::stoi(files::read_text(scratch.path() / "pid").value()), 0), 0);

  EXPECT_TRUE(run_script(scratch, "for i in $(seq 25); do echo; sleep 0.1; done").value().success);
}

}  // namespace
}  // namespace sidlow
