#include "ui_calibration/calibration_client.hpp"

#include <string_view>
#include <utility>

#include "connector.hpp"
#include "log.hpp"
#include "logging.hpp"
#include "util/embedded_scripts.hpp"

namespace sidlow {
namespace {

/// Its ending makes node load it as an ES module.
constexpr std::string_view script_name = "sidlow-uiVerification.mjs";

/// The agent's program file. It is written anew when a cleaner of temporary files has taken it.
IoResult<Path> provide_script(std::optional<TempPath>& script_dir) {
  if (script_dir && script_dir->is_intact()) {
    if (auto script = script_dir->path() / script_name; files::exists(script)) return script;
  }
  auto directory = TempPath::create_directory();
  if (!directory) return pass_on(directory);
  auto script = directory->path() / script_name;
  if (const auto written = files::write(script, embedded::ui_verification); !written) {
    return pass_on(written);
  }
  log::info("Calibration JS written to {}", script);
  script_dir = std::move(*directory);
  return script;
}

std::optional<Path> provide_log_dir() {
  const auto base = default_log_dir();
  if (!base) return std::nullopt;
  auto directory = *base / "uiVerificationLog";
  if (const auto created = files::create_directories(directory); !created) {
    log::warn("Failed to create uiVerificationLog dir: {}", created.error());
  }
  log::info("uiVerification log dir: {}", directory);
  return directory;
}

Task<> forward_agent_stderr(PipeReader err) {
  return for_each_line(std::move(err),
                       [](const std::string& line) { log::error("[uiVerification] {}", line); });
}

/// Blocks. The agent inherits the model's settings, the API key among them, with the environment.
/// Should the host exit or be killed, the end of its input tells the agent to free the device and
/// go.
Result<McpConnection> start_agent(std::optional<TempPath>& script_dir, const Path& sdk_path) {
  const auto script = provide_script(script_dir);
  if (!script) return fail("Failed to write calibration JS: {}", script.error());

  Command command{
      .program = "node",
      .args = {*script},
      .environment = {{"UI_VERIFY_XABO_PATH", resolve_xabo_path(sdk_path)}},
      .in = Stdio::Piped,
      .lifetime = Lifetime::Owned,
  };
  if (const auto log_dir = provide_log_dir()) command.args.push_back(*log_dir);

  log::info("Starting calibration process: node {}", *script);
  auto agent = start_process(command);
  if (!agent) return fail("Failed to spawn calibration process: {}", agent.error());
  spawn(forward_agent_stderr(std::move(agent->err)));
  return McpConnection(std::move(agent->child), std::move(agent->in), std::move(agent->out));
}

}  // namespace

CalibrationClient::CalibrationClient(Path sdk_path) : sdk_path_(std::move(sdk_path)) {}

Task<ServerResult<CallToolResult>> CalibrationClient::invoke_calibration_tool(std::string tool_name,
                                                                              Json arguments) {
  const auto state = co_await state_.lock();
  if (!state->client) {
    auto agent = co_await run_blocking([&] { return start_agent(state->script_dir, sdk_path_); });
    if (!agent) co_return pass_on(agent);
    if (const auto greeted = co_await agent->initialize(); !greeted) {
      co_return fail("Failed to connect to calibration service: {}", greeted.error());
    }
    state->client = std::move(*agent);
  }

  auto result = co_await state->client->call_tool(std::move(tool_name), std::move(arguments));
  if (!result) {
    log::warn("Calibration tool call failed, clearing client: {}", result.error());
    state->client.reset();
    co_return fail("Calibration tool call failed: {}", result.error());
  }
  co_return std::move(*result);
}

}  // namespace sidlow
