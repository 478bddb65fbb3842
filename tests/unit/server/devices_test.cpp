#include "emulator/devices.hpp"

#include <gtest/gtest.h>

#include "temp_path.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

void write_program(const Path& path, std::string_view body) {
  ASSERT_TRUE(files::create_directories(path.parent_path()));
  ASSERT_TRUE(files::write(path, fmt::format("#!/bin/sh\n{}\n", body)));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(Devices, GivesUpOnAnEmulatorAfterThirtyLooks) {
  const auto sdk = TempPath::create_directory().value();
  const auto xabo = sdk.path() / "default/corvane/toolchains/xabo";
  write_program(xabo, R"(echo "$*" >> "$0.calls")");
  write_program(sdk.path() / "emulator/emulator", "echo already exists");
  ToolchainConfig config;
  config.sdk_path = sdk.path();

  const auto device = block_on(find_or_start_device(config, {}, "Phone", Duration::zero()));
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, "Device error: Timeout waiting for emulator to start");
  EXPECT_EQ(text::lines(files::read_text(xabo.native() + ".calls").value()).size(), 30U);
}

}  // namespace
}  // namespace sidlow
