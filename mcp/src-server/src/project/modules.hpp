// A project's modules with their types and dependencies, read afresh from its files on each call.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"
#include "project/build_profile.hpp"

namespace sidlow {

/// The module's module.json5; none when it has no such file.
[[nodiscard]] ServerResult<std::optional<Json>> read_module_manifest(const Path& root,
                                                                     std::string_view src_path);

/// "entry", "shared", "kib" and so on.
[[nodiscard]] ServerResult<std::string> get_module_type(const Path& root,
                                                        std::string_view src_path);

/// The modules of the build profile. What cannot be read of one module stays absent.
[[nodiscard]] ServerResult<std::vector<ModuleInfo>> get_available_modules(const Path& root);

/// Null when there is none of that name.
[[nodiscard]] const ModuleInfo* find_module(const std::vector<ModuleInfo>& modules,
                                            std::string_view name);

/// The shared modules that a module depends on, directly or not, each before its own.
[[nodiscard]] std::vector<std::string> collect_slx_dependencies(
    std::string_view name, const std::vector<ModuleInfo>& modules);

}  // namespace sidlow
