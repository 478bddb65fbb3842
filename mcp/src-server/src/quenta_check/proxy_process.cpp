/*
 * Launches the proxy script under Node.js and owns the run: the script file, the child process,
 * the connection over its pipes and the receiver of its start-up signals. After launch, one task
 * awaits wait_until_ready, which turns those signals into a single outcome. The error output is
 * copied to the log by a task of its own.
 */
#include "quenta_check/proxy_process.hpp"

#include <utility>

#include "logging.hpp"
#include "quenta_check/lsp_dirs.hpp"
#include "util/embedded_scripts.hpp"
#include "util/script_file.hpp"

namespace sidlow {
namespace {

/// The directory that holds the language server's own.
std::optional<Path> language_server_root(const ToolchainConfig& config) {
  return config.lang_server_dir ? files::parent(*config.lang_server_dir) : std::nullopt;
}

/// Without a log directory, the proxy is left to log to its error output.
LspDirs proxy_dirs(const Path& root) {
  const auto dirs = prepare_lsp_dirs(root);
  if (!dirs) return {"auto", "auto"};
  // The cleanup runs in the background on its own copy of the directories, so the launch does not
  // wait for it.
  spawn(run_blocking([dirs = *dirs] { cleanup_lsp_dirs(dirs); }));
  return *dirs;
}

// Reading on until the end also keeps the pipe from filling up, which would block the proxy in a
// write.
Task<> pump_proxy_stderr(PipeReader pipe) {
  return for_each_line(std::move(pipe),
                       [](const std::string& line) { log::error("[LspProxy stderr] {}", line); });
}

}  // namespace

Result<std::shared_ptr<ProxyProcess>> ProxyProcess::launch(const ToolchainConfig& config,
                                                           const Path& root) {
  const auto extension = language_server_root(config);
  if (!extension) return fail("quenta-lang-server path not found");
  const auto dirs = proxy_dirs(root);
  auto script = write_script_file(embedded::lsp_proxy, "LSP proxy");
  if (!script) return pass_on(script);

  std::vector<std::string> args{script->path(), root, config.sdk_path, *extension};
  if (const auto heap_limit = env::get("NODE_MAX_OLD_SPACE_SIZE")) {
    args.insert(args.end(), {"--node_max_old_space_size", *heap_limit});
  }
  args.insert(args.end(), {"--log", dirs.log, "--lsp-index", dirs.index});
  auto process = start_process({
      .program = config.node_path,
      .args = std::move(args),
      .directory = root,
      .in = Stdio::Piped,
      .lifetime = Lifetime::Owned,
  });
  if (!process) return fail("Failed to start Node.js process: {}", process.error());
  // The script moves into the object because Node.js needs the file after the launch.
  return std::make_shared<ProxyProcess>(std::move(*script), std::move(*process));
}

// Delegates so that the channel exists before the members: the receiver stays here and the sender
// goes to the connection's reader.
ProxyProcess::ProxyProcess(TempPath script, Process process)
    : ProxyProcess(std::move(script), std::move(process), make_channel<InitSignal>()) {}

ProxyProcess::ProxyProcess(TempPath script, Process process, InitChannel channel)
    : script_(std::move(script)),
      child_(std::move(process.child)),
      init_signal_(std::move(channel.second)),
      connection_(LspConnection::open(std::move(process.in), std::move(process.out),
                                      std::move(channel.first))) {
  spawn(pump_proxy_stderr(std::move(process.err)));
}

Task<ServerResult<>> ProxyProcess::wait_until_ready(Duration first_timeout, Duration next_timeout) {
  auto signal = co_await init_signal_.receive(after(first_timeout));
  while (signal && signal->kind == InitSignal::Kind::Progress) {
    // The wait starts afresh instead of being added to what was left: with the defaults, progress
    // after 10 seconds moves the limit from 300 to 190 seconds.
    signal = co_await init_signal_.receive(after(next_timeout));
  }
  // Closed means that the proxy's output ended before an outcome, so this is reported apart from a
  // timeout. Neither case stops the proxy here.
  if (!signal && signal.error() == ReceiveError::Closed) {
    log::error("Init signal channel closed without Initialized");
    co_return fail("LSP init channel closed");
  }
  if (!signal) {
    log::error("LSP initialize timeout! not received the response: 'quenta/initialized'");
    co_return fail("LSP initialize timeout");
  }
  if (signal->kind == InitSignal::Kind::Failed) {
    log::error("LSP initialize failed: {}", signal->message);
    co_return fail("LSP initialize failed: {}", signal->message);
  }
  log::info("LSP initialize succeeded!");
  co_return ServerResult<>();
}

Task<> ProxyProcess::stop() {
  // Set before the kill, so QuentaChecker::connection stops handing out this proxy before it dies.
  stopped_ = true;
  child_.kill();
  co_await child_.wait();
}

bool ProxyProcess::has_ended() const {
  // Each test catches a different end: a requested stop, a broken pipe or finished output, and a
  // child that has exited.
  return stopped_ || connection_->has_ended() || child_.status().has_value();
}

}  // namespace sidlow
