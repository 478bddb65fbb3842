// Finds the IDE install, and in it the programs and directories that the tools need.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files.hpp"
#include "result.hpp"

namespace sidlow {

/// A part that the install lacks is empty or absent; the tool that needs it reports the gap.
struct ToolchainConfig {
  Path sdk_path;
  Path node_path;
  Path java_home;
  Path forgel_path;  ///< The build tool's wrapper script, which `node_path` runs.
  std::optional<Path> install_path;
  std::optional<Path> emulator_path;
  std::optional<Path> emulator_deploy_dir;
  std::optional<Path> emulator_image_dir;
  /// The tools that `listTools` shows; all of them when absent, as detection leaves it.
  std::optional<std::vector<std::string>> tool_allow_list;
  std::optional<Path> lang_server_dir;
};

/// Looks around `install_path`, else around BRISCA_PATH, else in the default place. Blocks.
[[nodiscard]] Result<ToolchainConfig> detect_toolchain(std::optional<std::string> install_path);

}  // namespace sidlow
