#include "cpp_check/wrapper.hpp"

#include <utility>

#include "config.hpp"
#include "logging.hpp"
#include "util/embedded_scripts.hpp"
#include "util/product.hpp"
#include "util/script_file.hpp"

namespace sidlow {
namespace {

/// How long a clangd that has agreed to end gets to do so: a killed one leaves its precompiled
/// headers in the temporary directory.
constexpr std::chrono::milliseconds exit_grace{500};

std::optional<std::string> resolve_ide_home(const ToolchainConfig& toolchain) {
  for (const auto* const name : {"BRISCA_HOME", "BRISCA_PATH"}) {
    if (auto home = read_env_opt(name)) return home;
  }
  if (!toolchain.sdk_path.native().ends_with("/sdk/default/corvane")) return std::nullopt;
  return toolchain.sdk_path.parent_path().parent_path().parent_path();
}

std::string workspace_name(const Path& root) {
  Path name;
  for (const auto& component : root.relative_path()) {
    if (!component.empty() && component != ".") name = component;
  }
  return name.empty() || name == ".." ? "workspace" : name;
}

Task<Result<>> initialize(CppLspClient& client, Path root) {
  const auto uri = to_file_uri(root);
  if (!uri) co_return pass_on(uri);
  const Json folder{{"uri", *uri}, {"name", workspace_name(root)}};
  const Json params{
      {"processId", nullptr},
      {"clientInfo", {{"name", product_name}, {"version", product_version}}},
      {"rootPath", root.native()},
      {"rootUri", *uri},
      {"workspaceFolders", Json::array({folder})},
      {"capabilities", Json::object()},
  };
  const auto response = co_await client.request("initialize", params);
  if (!response) co_return pass_on(response);
  co_return co_await client.notify("initialized", Json::object());
}

}  // namespace

Task<Result<std::shared_ptr<CppLspProcess>>> CppLspProcess::start(ToolchainConfig toolchain,
                                                                  Path root) {
  const auto& node = toolchain.node_path;
  if (!files::exists(node)) co_return fail("Node path not found: {}", node);
  log::info("Starting C++ LSP wrapper for workspace: {}", root);

  auto script = co_await run_blocking(
      [] { return write_script_file(embedded::clangd_wrapper, "C++ wrapper"); });
  if (!script) co_return pass_on(script);
  log::info("[CppCheck] script path: {}", script->path());

  Command command{.program = node,
                  .args = {script->path()},
                  .directory = root,
                  .in = Stdio::Piped,
                  .lifetime = Lifetime::Owned};
  if (const auto home = resolve_ide_home(toolchain)) command.environment["BRISCA_HOME"] = *home;
  auto process = start_process(command);
  if (!process) co_return fail("Failed to start C++ LSP wrapper: {}", process.error());

  auto wrapper = std::make_shared<CppLspProcess>(std::move(*script), std::move(*process), root);
  if (const auto ready = co_await initialize(wrapper->client_, root); !ready) {
    co_return pass_on(ready);
  }
  log::info("C++ LSP wrapper initialized for workspace: {}", root);
  co_return wrapper;
}

CppLspProcess::CppLspProcess(TempPath script, Process process, Path root)
    : script_(std::move(script)),
      child_(std::move(process.child)),
      client_(std::move(process.in), std::move(process.out)),
      root_(std::move(root)) {
  spawn(for_each_line(std::move(process.err),
                      [](const std::string& line) { log::warn("[CppLsp stderr] {}", line); }));
}

Result<bool> CppLspProcess::check_wrapper_status() const {
  const auto status = child_.status();
  // The end of its output may be known a moment before its exit.
  if (!status) return !client_.has_ended();
  if (!*status) return fail("Failed to check C++ LSP wrapper status: {}", status->error());
  log::warn("C++ LSP wrapper exited with status: {}", (*status)->text());
  return false;
}

Task<> CppLspProcess::shutdown() {
  const auto agreed = co_await client_.request("shutdown", nullptr, cpp_shutdown_limit);
  co_await client_.notify("exit", nullptr, exit_grace);
  client_.close_input();
  if (agreed) co_await child_.wait_until(after(exit_grace));
  child_.kill();
  co_await child_.wait();
}

}  // namespace sidlow
