// The six values that the host passes to `init`. They are kept in the process environment, where
// the programs that the tools start read them too.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "environment.hpp"
#include "result.hpp"
#include "toolchain.hpp"

namespace sidlow {

struct Settings {
  std::string log_dir;
  std::string project_path;
  std::string install_path;
  std::optional<std::string> base_url;
  std::optional<std::string> api_key;
  std::optional<std::string> model_name;

  bool operator==(const Settings&) const = default;
};

/// Forward slashes, none at the end, and no leading "//?/".
[[nodiscard]] std::string normalize_path(std::string_view path);

/// The paths in their normal form; the other values trimmed, and absent when nothing is left.
[[nodiscard]] Settings normalize(const Settings& settings);

/// The variables that hold the values that are present. Fails for a value that none can hold.
[[nodiscard]] Result<env::Variables> to_variables(const Settings& settings);

/// The variable's value in the form of `normalize_path`.
[[nodiscard]] std::optional<std::string> read_env_path(std::string_view name);

/// The variable's value, trimmed; absent when nothing is left.
[[nodiscard]] std::optional<std::string> read_env_opt(std::string_view name);

/// Whether the environment holds just these normalised settings.
[[nodiscard]] bool matches_environment(const Settings& settings);

/// Blocks.
[[nodiscard]] Result<ToolchainConfig> load_config(const Settings& settings);

}  // namespace sidlow
