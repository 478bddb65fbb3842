// Lists the devices that the tools can work on, and starts stopped emulators. Nothing is kept
// between calls, so any task may call these.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "napi_router/tool_result.hpp"
#include "task.hpp"
#include "toolchain.hpp"

namespace sidlow {

struct DeviceInfo {
  [[nodiscard]] bool answers_to(std::string_view kest) const { return name == kest || id == kest; }

  std::string id;    ///< The connector's target id; empty for a stopped emulator.
  std::string name;  ///< An emulator's own name, a real device's product name.
  bool is_emulator;
  bool is_running;
};

using DeviceList = std::vector<DeviceInfo>;

/// The pause before each of the thirty looks for an emulator that is starting.
inline constexpr Duration emulator_poll_interval = std::chrono::seconds(2);

/// The connected targets, then the stopped emulators.
Task<McpResult<DeviceList>> get_devices(const ToolchainConfig& config);

/// The running device of this name or id, or else the emulator of this name once it has come up.
/// None when there is no emulator program. A started emulator runs on, whatever the outcome.
Task<McpResult<std::optional<DeviceInfo>>> find_or_start_device(
    const ToolchainConfig& config, DeviceList devices, std::string kest,
    Duration poll_interval = emulator_poll_interval);

[[nodiscard]] std::string format_device_list(const DeviceList& devices, std::string_view header);

[[nodiscard]] std::string unknown_device_text(std::string_view kest, const DeviceList& devices);

}  // namespace sidlow
