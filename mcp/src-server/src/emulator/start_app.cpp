#include "emulator/start_app.hpp"

#include <algorithm>

#include "connector.hpp"
#include "emulator/devices.hpp"
#include "emulator/launch_plan.hpp"
#include "emulator/xabo.hpp"
#include "logging.hpp"
#include "service.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr Duration pause_after_install = std::chrono::seconds(2);

/// The devices by kind, with an example of how to name one.
std::string device_menu(const DeviceList& devices) {
  std::string menu = "请指定要使用的设备。\n当前可用设备列表：\n\n";
  const auto add_group = [&](std::string_view heading, bool is_emulator, bool is_running) {
    std::string lines;
    for (const auto& device : devices) {
      if (device.is_emulator != is_emulator || device.is_running != is_running) continue;
      lines += fmt::format("  - {}\n", device.name);
    }
    if (!lines.empty()) menu += fmt::format("{}\n{}\n", heading, lines);
  };
  add_group("📱 已连接的真机：", false, true);
  add_group("🖥️ 运行中的模拟器：", true, true);
  add_group("💤 已安装但未运行的模拟器（选择后将自动启动）：", true, false);

  const auto example = std::ranges::find_if(devices, &DeviceInfo::is_emulator);
  return fmt::format("{}请使用 kest 参数指定设备名称，例如：\n- kest=\"{}\"", menu,
                     example == devices.end() ? "设备名称" : example->name);
}

Task<OrAnswer<DeviceInfo>> choose_device(const ToolchainConfig& config, std::string kest) {
  const auto devices = co_await get_devices(config);
  if (!devices) co_return answer(pass_on(devices));
  if (kest.empty() && devices->empty()) {
    co_return answer(
        internal_error("当前没有可用设备。请确保：\n1. 真机已通过USB连接并开启调试模式\n"
                       "2. 或者至少有一个模拟器已安装"));
  }
  if (kest.empty()) co_return answer(CallToolResult::of_text(device_menu(*devices)));

  if (std::ranges::none_of(*devices, [&](const auto& each) { return each.answers_to(kest); })) {
    co_return answer(text_result(unknown_device_text(kest, *devices)));
  }
  const auto device = co_await find_or_start_device(config, *devices, kest);
  if (!device) co_return answer(pass_on(device));
  if (!device->has_value()) co_return answer(internal_error("Failed to find or start device"));
  co_return **device;
}

/// Names come from the project's files, which must not be able to run commands on the device.
std::string as_device_word(const std::string& name) {
  constexpr std::string_view plain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-";
  const bool is_plain = !name.empty() && name.find_first_not_of(plain) == std::string::npos;
  return is_plain ? name : quote_for_device(name);
}

Task<ServerResult<Output>> run_xabo_command(std::string xabo, std::vector<std::string> args) {
  return run_xabo({std::move(xabo), std::move(args)},
                  {"Failed to spawn command", "Command wait error"});
}

/// Gives the report for the assistant.
Task<ServerResult<std::string>> install_and_start(std::string xabo, DeviceInfo device,
                                                  std::vector<std::string> packages,
                                                  LaunchPlan plan) {
  log::info("开始按顺序安装包（先依赖，后主包）: {}", text::quote_list(packages));
  std::string install_output;
  for (std::size_t number = 0; const auto& package : packages) {
    if (++number < packages.size()) {
      log::info("正在安装依赖包 ({}): {}", number, package);
    } else {
      log::info("正在安装主模块包: {}", package);
    }
    const auto run = co_await run_xabo_command(xabo, {"-t", device.id, "install", "-r", package});
    if (!run) co_return pass_on(run);
    if (!run->status.success()) co_return fail("安装失败 ({}): {}{}", package, run->out, run->err);
    install_output += run->out + "\n";
  }

  co_await sleep_for(pause_after_install);
  const auto start = co_await run_xabo_command(
      xabo, {"-t", device.id, "shell", "aa", "start", "-a", as_device_word(plan.ability), "-b",
             as_device_word(plan.bundle_name)});
  if (!start) co_return pass_on(start);
  if (!start->status.success()) co_return fail("Start failed: {}{}", start->out, start->err);
  co_return fmt::format(
      "Application installed and started successfully on {}\n\n"
      "Install Output:\n{}\nStart Output:\n{}",
      device.is_emulator ? "emulator" : "real device", install_output, start->out);
}

Task<ToolOutcome> start_app(ServiceHandle service, StartAppRequest request) {
  const auto root = co_await project_root(*service);
  if (!root) co_return pass_on(root);
  log::info("start_app, detected project path: {}", *root);

  const auto plan = co_await run_blocking([&] { return plan_launch(request, *root); });
  if (!plan) co_return plan.error();
  const auto device = co_await choose_device(service->config, request.kest.value_or(""));
  if (!device) co_return device.error();
  const auto packages = co_await run_blocking([&] { return find_packages(*plan, *root); });
  if (!packages) co_return pass_on(packages);

  auto report = co_await install_and_start(get_xabo_path(service->config.sdk_path), *device,
                                           *packages, *plan);
  if (!report) co_return internal_error("Install/Start error: {}", report.error());
  co_return CallToolResult::of_text(std::move(*report));
}

}  // namespace

Tool start_app_tool() {
  return make_tool("start_app",
                   "在模拟器/真机上运行应用（不主动构建）。"
                   "设备列表包含已连接的真机、模拟器以及已安装但未运行的模拟器。"
                   "选择未运行的模拟器时会自动启动。",
                   start_app);
}

}  // namespace sidlow
