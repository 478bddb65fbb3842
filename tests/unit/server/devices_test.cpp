#include "emulator/devices.hpp"

#include <gtest/gtest.h>

#include "scratch.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

TEST(Devices, GivesUpOnAnEmulatorAfterThirtyLooks) {
  const Scratch sdk;
  const auto xabo =
      sdk.write("default/corvane/toolchains/xabo", "#!/bin/sh\necho \"$*\" >> \"$0.calls\"\n");
  sdk.write("emulator/emulator", "#!/bin/sh\necho already exists\n");
  ToolchainConfig config;
  config.sdk_path = sdk.path();

  const auto device = block_on(find_or_start_device(config, {}, "Phone", Duration::zero()));
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().message, "Device error: Timeout waiting for emulator to start");
  EXPECT_EQ(text::lines(files::read_text(xabo.native() + ".calls").value()).size(), 30U);
}

}  // namespace
}  // namespace sidlow
