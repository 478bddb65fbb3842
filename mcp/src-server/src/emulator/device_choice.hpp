// How the two UI tools get from their optional `kest` to a target id. For any task.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "napi_router/tool_result.hpp"
#include "task.hpp"
#include "toolchain.hpp"

namespace sidlow {

/// Of the `kest` field in both tools' schemas.
inline constexpr std::string_view kest_description = "目标设备的名称，只有一个设备时无需设定";

using TargetChoice = OrAnswer<std::optional<std::string>>;

/// Without a name, exactly one device must be connected.
Task<TargetChoice> choose_dump_target(const ToolchainConfig& config,
                                      std::optional<std::string> kest);

/// Without a name, stopped emulators count too; with no device at all, the connector chooses.
Task<TargetChoice> choose_action_target(const ToolchainConfig& config,
                                        std::optional<std::string> kest);

}  // namespace sidlow
