#include "emulator/device_choice.hpp"

#include <algorithm>

#include "emulator/devices.hpp"
#include "logging.hpp"

namespace sidlow {
namespace {

Task<TargetChoice> choose_named(const ToolchainConfig& config, DeviceList devices,
                                std::string kest) {
  const auto device = co_await find_or_start_device(config, devices, kest);
  if (!device) co_return answer(pass_on(device));
  if (!device->has_value()) co_return answer(text_result(unknown_device_text(kest, devices)));
  co_return (*device)->id;
}

TargetChoice ask_which(const DeviceList& devices) {
  return answer(text_result(
      format_device_list(devices, "检测到多个可用设备，请使用 `kest` 参数指定目标设备：")));
}

}  // namespace

Task<TargetChoice> choose_dump_target(const ToolchainConfig& config,
                                      std::optional<std::string> kest) {
  const auto devices = co_await get_devices(config);
  if (!devices) co_return answer(pass_on(devices));
  if (kest) co_return co_await choose_named(config, *devices, *kest);

  const auto count = std::ranges::count_if(*devices, &DeviceInfo::is_running);
  log::info("handle_ui_dump: count: {}", count);
  if (count == 0) co_return answer(text_result("没有可用设备。"));
  if (count > 1) co_return ask_which(*devices);
  co_return devices->front().id;
}

Task<TargetChoice> choose_action_target(const ToolchainConfig& config,
                                        std::optional<std::string> kest) {
  const auto devices = co_await get_devices(config);
  if (!devices) co_return answer(pass_on(devices));
  if (kest) co_return co_await choose_named(config, *devices, *kest);

  if (devices->empty()) co_return std::nullopt;
  if (devices->size() > 1) co_return ask_which(*devices);
  const auto device = co_await find_or_start_device(config, *devices, devices->front().name);
  if (!device) co_return answer(pass_on(device));
  if (!device->has_value()) co_return std::nullopt;
  co_return (*device)->id;
}

}  // namespace sidlow
