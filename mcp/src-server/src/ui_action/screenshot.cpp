#include "ui_action/screenshot.hpp"

#include <algorithm>

#include "text.hpp"

namespace sidlow {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

/// None for a path that ends in "..", or that has no name in it at all.
std::optional<std::string_view> file_name(std::string_view device_path) {
  auto names = text::split(device_path, '/');
  std::erase_if(names, [](std::string_view name) { return name.empty() || name == "."; });
  if (names.empty() || names.back() == "..") return std::nullopt;
  return names.back();
}

/// File times move in steps, of up to two seconds where they have no fractions. Once the step of
/// `changed` is over, any write gives the file another time.
Task<> outwait(nanoseconds changed) {
  const nanoseconds step = changed % 1s == 0s ? 2s : 20ms;
  const auto age = nanoseconds(since_epoch<nanoseconds>()) - changed;
  if (age < step) co_await sleep_for(std::min(step - age, step));
}

/// Notes in `report` how the copy went. Its exit status says nothing, and an older picture may lie
/// at the local path, so only a change of that file counts as a success.
Task<bool> transfer(UiTarget target, std::string device_path, Path local_path, Json& report) {
  const auto older = files::change_time(local_path);
  if (older) co_await outwait(*older);

  const auto copy = co_await run_xabo(target.command({"file", "recv", device_path, local_path}),
                                      {"Failed to execute xabo file recv", std::nullopt});
  const auto current = files::change_time(local_path);
  const bool written = current && current != older;
  if (!copy) {
    report["transferError"] = copy.error().text();
    co_return written;
  }
  const auto printed = copy->err.empty() ? copy->out : copy->out + "\n" + copy->err;
  if (!printed.empty()) report["transferOutput"] = printed;
  if (!written) {
    report["transferError"] = "File transfer completed but file not found at local path";
  }
  co_return written;
}

std::string_view message(bool transferred, bool to_default_path) {
  if (!transferred) return "Screenshot saved to device, but failed to transfer to local computer";
  return to_default_path
             ? "Screenshot saved to device and transferred to default local path (./screenshot/)"
             : "Screenshot saved to device and transferred to local computer";
}

}  // namespace

Task<ServerResult<std::string>> take_screenshot(UiTarget target, UiActionRequest request,
                                                Path base) {
  const auto default_name = fmt::format("{}.png", since_epoch<std::chrono::milliseconds>());
  const auto device_path = request.save_path.value_or("/data/local/tmp/" + default_name);
  auto command = UitestCommand().word("screenCap").word("-p").value(device_path);
  if (request.display_id) command.word("-d").number(*request.display_id);
  const auto output = co_await run_xabo_for_action(target, command.args());
  if (!output) co_return output;

  const Path wanted = text::trim(request.local_path.value_or(""));
  const auto default_path = Path("screenshot") / file_name(device_path).value_or(default_name);
  // Absolute, as the connector runs in another directory than the host.
  const auto local_path = files::absolute(base / (wanted.empty() ? default_path : wanted));
  if (const auto parent = files::parent(local_path); parent && !files::exists(*parent)) {
    const auto made = files::create_directories(*parent);
    if (!made) {
      co_return failure_answer(fmt::format("Failed to create directory: {}", made.error()));
    }
  }

  Json report{{"success", true},
              {"command", command.shown()},
              {"output", *output},
              {"devicePath", device_path},
              {"localPath", local_path.native()}};
  const bool transferred = co_await transfer(target, device_path, local_path, report);
  report["message"] = message(transferred, wanted.empty());
  co_return to_pretty(report);
}

}  // namespace sidlow
