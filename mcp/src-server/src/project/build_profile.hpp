// The records of a project's build-profile.json5.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "result.hpp"
#include "util/error.hpp"

namespace sidlow {

struct DependencyInfo {
  std::string name;
  std::optional<std::string> path;  ///< The package's directory.
};

struct ModuleInfo {
  std::string name;
  std::string src_path;  ///< Relative to the project root.
  std::optional<std::string> module_type;
  std::optional<std::vector<DependencyInfo>> dependencies;
  /// The project's own modules among the dependencies.
  std::optional<std::vector<ModuleInfo>> dependent_modules;
};

struct BuildOption {
  std::optional<bool> debuggable;
};

struct BuildMode {
  std::string name;
  std::optional<BuildOption> build_option;
};

struct BuildProfileApp {
  std::vector<BuildMode> build_modes;
};

struct BuildProfile {
  std::optional<BuildProfileApp> app;
  std::vector<ModuleInfo> modules;
};

[[nodiscard]] Result<BuildProfile> parse_build_profile(std::string_view text);

[[nodiscard]] ServerResult<BuildProfile> read_build_profile(const Path& root);

}  // namespace sidlow
