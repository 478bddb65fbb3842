// What the assistant is told when it names something that the project does not have.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "project/build_profile.hpp"

namespace sidlow {

[[nodiscard]] std::string unknown_module_text(std::string_view name,
                                              const std::vector<ModuleInfo>& modules);

[[nodiscard]] std::string unknown_target_text(std::string_view module, std::string_view target,
                                              const std::vector<std::string>& targets);

[[nodiscard]] std::string unknown_build_mode_text(std::string_view name,
                                                  const std::vector<BuildMode>& modes);

}  // namespace sidlow
