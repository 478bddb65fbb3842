#include "emulator/devices.hpp"

#include <set>

#include "connector.hpp"
#include "process.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr int emulator_polls = 30;
constexpr const char* product_name = "const.product.name";
constexpr const char* emulator_name = "tavi.qemu.kest.name";

std::optional<Path> get_emulator_path(const ToolchainConfig& config) {
  if (const auto& entry = config.emulator_path) {
    if (auto below = *entry / "emulator"; files::exists(below)) return below;
    if (files::is_regular_file(*entry)) return entry;
  }
  if (auto in_sdk = config.sdk_path / "emulator/emulator"; files::exists(in_sdk)) return in_sdk;
  return std::nullopt;
}

/// What a program prints on its standard output, whatever its exit status.
Task<IoResult<std::string>> query(std::string program, std::vector<std::string> args) {
  const auto output = co_await run_process({std::move(program), std::move(args)});
  if (!output) co_return tl::unexpected(output.error().cause);
  co_return text::lossy(output->out);
}

/// A device answers with "value" or with "name = value".
Task<IoResult<std::string>> read_property(std::string xabo, std::string id, std::string name) {
  const auto reply = co_await query(xabo, {"-t", id, "shell", "param", "get", name});
  if (!reply) co_return reply;
  const auto equals = reply->find('=');
  const auto start = equals == std::string::npos ? 0 : equals + 1;
  co_return std::string(text::trim(std::string_view(*reply).substr(start)));
}

Task<Result<std::set<std::string>>> list_xabo_targets(std::string xabo) {
  const auto listing = co_await query(xabo, {"list", "targets"});
  if (!listing) co_return fail("Failed to run xabo: {}", listing.error());
  std::set<std::string> ids;
  for (const auto line : text::lines(*listing)) {
    const auto words = text::words(line);
    if (!words.empty() && text::trim(line) != "[Empty]") ids.emplace(words.front());
  }
  co_return ids;
}

Task<bool> is_emulator_target(std::string xabo, std::string id) {
  const auto product = co_await read_property(xabo, id, product_name);
  co_return text::contains(text::to_lower(product.value_or("")), "emulator");
}

void add_stopped_emulators(DeviceList& devices, std::string_view installed) {
  std::set<std::string> known;
  for (const auto& device : devices) {
    if (device.is_emulator) known.insert(device.name);
  }
  for (const auto line : text::lines(installed)) {
    const std::string name(text::trim(line));
    if (!name.empty() && known.insert(name).second) devices.push_back({"", name, true, false});
  }
}

Command emulator_command(const ToolchainConfig& config, const Path& program,
                         const std::string& name) {
  Command command{.program = program,
                  .args = {"-kest", name},
                  .out = Stdio::Spooled,
                  .err = Stdio::Spooled,
                  .lifetime = Lifetime::Detached};
  auto& args = command.args;
  if (config.emulator_deploy_dir) args.insert(args.end(), {"-path", *config.emulator_deploy_dir});
  if (config.emulator_image_dir) {
    args.insert(args.end(), {"-imageRoot", *config.emulator_image_dir});
  }
  return command;
}

/// An emulator program that has ended has failed, unless another one runs this emulator.
Task<Result<>> judge_exit(Process& emulator, ExitStatus status) {
  std::string printed;
  for (auto* const stream : {&emulator.out, &emulator.err}) {
    const auto bytes = co_await stream->read_to_end();
    if (!bytes) co_return fail("Failed to read emulator output: {}", bytes.error());
    printed += text::lossy(*bytes);
  }
  if (text::contains(printed, "already exists") || text::contains(printed, "already running")) {
    co_return Result<>();
  }
  co_return fail("Emulator exited with status: {}. Output: {}", status.text(), printed);
}

Task<Result<DeviceInfo>> start_emulator(Command command, std::string xabo, std::string name,
                                        Duration poll_interval) {
  auto emulator = start_process(command);
  if (!emulator) co_return fail("Failed to start emulator: {}", emulator.error());

  bool watched = true;
  for (int poll = 0; poll < emulator_polls; ++poll) {
    co_await sleep_for(poll_interval);
    if (const auto ended = emulator->child.status(); watched && ended && ended->has_value()) {
      const auto verdict = co_await judge_exit(*emulator, **ended);
      if (!verdict) co_return pass_on(verdict);
      watched = false;
    }
    const auto ids = co_await list_xabo_targets(xabo);
    if (!ids) co_return pass_on(ids);
    for (const auto& id : *ids) {
      if (!co_await is_emulator_target(xabo, id)) continue;
      const auto found = co_await read_property(xabo, id, emulator_name);
      if (found && *found == name) co_return DeviceInfo{id, name, true, true};
    }
  }
  co_return fail("Timeout waiting for emulator to start");
}

std::string_view kind_tag(const DeviceInfo& device) {
  if (!device.is_emulator) return "📱 已连接真机";
  return device.is_running ? "🖥️ 运行中模拟器" : "💤 未运行模拟器";
}

}  // namespace

Task<McpResult<DeviceList>> get_devices(const ToolchainConfig& config) {
  const auto xabo = get_xabo_path(config.sdk_path);
  const auto ids = co_await list_xabo_targets(xabo);
  if (!ids) co_return internal_error("Failed to get devices: {}", ids.error());

  DeviceList devices;
  for (const auto& id : *ids) {
    const bool is_emulator = co_await is_emulator_target(xabo, id);
    const auto name = co_await read_property(xabo, id, is_emulator ? emulator_name : product_name);
    if (name) devices.push_back({id, *name, is_emulator, true});
  }
  if (const auto emulator = get_emulator_path(config)) {
    const auto installed = co_await query(*emulator, {"-list"});
    if (installed) add_stopped_emulators(devices, *installed);
  }
  co_return devices;
}

Task<McpResult<std::optional<DeviceInfo>>> find_or_start_device(const ToolchainConfig& config,
                                                                DeviceList devices,
                                                                std::string kest,
                                                                Duration poll_interval) {
  for (const auto& device : devices) {
    if (device.is_running && device.answers_to(kest)) co_return device;
  }
  const auto emulator = get_emulator_path(config);
  if (!emulator) co_return std::nullopt;
  const auto started = co_await start_emulator(emulator_command(config, *emulator, kest),
                                               get_xabo_path(config.sdk_path), kest, poll_interval);
  if (!started) co_return internal_error("Device error: {}", started.error());
  co_return *started;
}

std::string format_device_list(const DeviceList& devices, std::string_view header) {
  auto list = fmt::format("{}\n", header);
  for (const auto& device : devices) {
    list += fmt::format("  - {} ({})\n", device.name, kind_tag(device));
  }
  return list;
}

std::string unknown_device_text(std::string_view kest, const DeviceList& devices) {
  return format_device_list(devices,
                            fmt::format("未找到名称为 '{}' 的设备。\n\n当前可用设备列表：", kest));
}

}  // namespace sidlow
