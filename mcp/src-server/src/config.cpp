#include "config.hpp"

#include <algorithm>
#include <array>

#include "logging.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

template <class Value>
struct Variable {
  const char* name;
  Value Settings::* value;
};

constexpr auto path_variables = std::to_array<Variable<std::string>>({
    {"MCP_LOG_DIR", &Settings::log_dir},
    {"PROJECT_PATH", &Settings::project_path},
    {"BRISCA_PATH", &Settings::install_path},
});

constexpr auto optional_variables = std::to_array<Variable<std::optional<std::string>>>({
    {"UI_VERIFY_BASE_URL", &Settings::base_url},
    {"UI_VERIFY_API_KEY", &Settings::api_key},
    {"UI_VERIFY_MODEL_NAME", &Settings::model_name},
});

std::optional<std::string> trimmed(const std::optional<std::string>& value) {
  const auto rest = value ? text::trim(*value) : "";
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace

std::string normalize_path(std::string_view path) {
  const auto slashed = text::replace_all(path, "\\", "/");
  auto normal = text::trim_end(slashed, "/");
  if (constexpr std::string_view prefix = "//?/"; normal.starts_with(prefix)) {
    normal.remove_prefix(prefix.size());
  }
  return std::string(normal);
}

Settings normalize(const Settings& settings) {
  Settings normal;
  for (const auto& [name, value] : path_variables) normal.*value = normalize_path(settings.*value);
  for (const auto& [name, value] : optional_variables) normal.*value = trimmed(settings.*value);
  return normal;
}

Result<env::Variables> to_variables(const Settings& settings) {
  env::Variables variables;
  for (const auto& [name, value] : path_variables) variables[name] = settings.*value;
  for (const auto& [name, value] : optional_variables) {
    if (const auto& given = settings.*value) variables[name] = *given;
  }
  for (const auto& [name, value] : variables) {
    // The value stays out of the text: it may be the API key.
    if (text::holds_nul(value)) return fail("{} must not hold a NUL character", name);
  }
  return variables;
}

std::optional<std::string> read_env_path(std::string_view name) {
  const auto value = env::get(name);
  if (!value) return std::nullopt;
  return normalize_path(*value);
}

std::optional<std::string> read_env_opt(std::string_view name) {
  return trimmed(env::get(name));
}

bool matches_environment(const Settings& settings) {
  const auto all_match = [&](const auto& variables, auto read) {
    return std::ranges::all_of(variables, [&](const auto& variable) {
      return read(variable.name) == settings.*variable.value;
    });
  };
  return all_match(path_variables, read_env_path) && all_match(optional_variables, read_env_opt);
}

Result<ToolchainConfig> load_config(const Settings& settings) {
  // Not read back from BRISCA_PATH, which an overlapping `init` may have changed by now.
  auto config = detect_toolchain(settings.install_path);
  if (config) return config;
  log::warn("Failed to load config: {}", config.error());
  return fail("Failed to load config");
}

}  // namespace sidlow
