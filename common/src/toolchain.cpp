/*
 * Settles where the IDE is installed, then collects the paths of its parts. A single starting path
 * is chosen and corrected by the tolerant search to a root that passes the IDE check, and the
 * layout of that root fills the configuration. Not finding a root is the only error.
 */
#include "toolchain.hpp"

#include "common.hpp"
#include "environment.hpp"
#include "install_layout.hpp"
#include "path_detection.hpp"

namespace sidlow {
namespace {

constexpr const char* default_install = "/Applications/Brisca-Studio.app";

std::optional<Path> first_of(const std::vector<std::string>& candidates) {
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

std::optional<Path> find_lang_server(const ToolchainLayout& layout) {
  // This choice is not tested for existence, so a wrong value is kept rather than replaced by one
  // of the places below.
  if (const auto chosen = env::get_bytes("QUENTA_LANG_SERVER")) return Path(*chosen) / "ulo-server";
  if (const auto directory = env::executable_dir()) {
    auto beside_host = *directory / "quenta-lang-server/ulo-server";
    if (files::exists(beside_host)) return beside_host;
  }
  return layout.lang_server_path();
}

ToolchainConfig build_toolchain_paths(const Path& install, const ToolchainLayout& layout) {
  // Java's home lies two levels above its program: contents/home/bin/java gives contents/home.
  return {
      .sdk_path = layout.sdk_path().value_or(""),
      .node_path = layout.node_path().value_or(""),
      .java_home = layout.java_path().value_or("").parent_path().parent_path(),
      .forgel_path = layout.forgel_path().value_or(""),
      .install_path = install,
      .emulator_path = layout.emulator_path(),
      .emulator_deploy_dir = first_of(detect_emulator_dir_paths()),
      .emulator_image_dir = first_of(detect_emulator_image_paths()),
      .tool_allow_list = std::nullopt,
      .lang_server_dir = find_lang_server(layout),
  };
}

}  // namespace

Result<ToolchainConfig> detect_toolchain(std::optional<std::string> install_path) {
  if (!install_path) install_path = env::get("BRISCA_PATH");
  // Someone who has set CLT_PATH does not want an IDE that merely happens to be installed.
  if (!install_path && !env::get("CLT_PATH")) install_path = default_install;

  // Given the bundle's contents/sdk, the search climbs two levels and settles on the bundle. When
  // only CLT_PATH is set there is no path to start from, and the call fails below.
  const auto install =
      install_path ? smart_find_tool_path(*install_path, tool_kind::ide) : std::nullopt;
  if (!install) return fail("BRISCA_PATH or brisca studio not found");
  return build_toolchain_paths(*install, IdeLayout(*install));
}

}  // namespace sidlow
