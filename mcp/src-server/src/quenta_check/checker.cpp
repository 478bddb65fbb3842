/*
 * Keeps the service's one proxy and its state behind a monitor, and serializes starts per project
 * across the whole process. A start claims the `initializing` flag, stops the service's own proxy,
 * waits for the project's turn, ends the proxy of the turn before, launches a new one and waits
 * for its readiness. Shutdown may interrupt this at any await, so the start checks `retired` again
 * after waiting.
 */
#include "quenta_check/checker.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "common.hpp"
#include "logging.hpp"
#include "service.hpp"

namespace sidlow {
namespace {

constexpr std::string_view busy_text = "LSP 正在初始化中，请稍后再试";

/// `root` is canonical, as the proxies' common address is made from it.
Task<ProjectTurn> take_turn(const Path& root) {
  // The map is never destroyed, so tasks still running at process exit can use it. Its nodes do
  // not move, so a mutex stays in place when other projects are added. The lock guard covers the
  // lookup; the caller awaits the turn after this function has returned.
  static auto& mutex = *new std::mutex;
  static auto& turns = *new std::map<Path, AsyncMutex<std::weak_ptr<ProxyProcess>>>;
  const std::lock_guard lock(mutex);
  return turns[root].lock();
}

}  // namespace

bool QuentaChecker::is_ready() const {
  return state_.read([](const State& state) { return state.is_ready(); });
}

Result<std::shared_ptr<LspConnection>> QuentaChecker::connection() const {
  return state_.read([](const State& state) -> Result<std::shared_ptr<LspConnection>> {
    const bool superseded = state.retired || (state.process && state.process->was_stopped());
    if (state.initializing || superseded) return fail(busy_text);
    if (!state.connected) return fail("LSP未初始化，请尝试调用build_project工具");
    // `connected` implies a process: start sets it only if there is one, and stop_proxy clears
    // both together.
    return state.process->connection();
  });
}

Task<ServerResult<>> QuentaChecker::ensure_started(ToolService& service, ProjectTurn& turn) {
  const auto project_path = co_await service.project_path.read();
  // Checking and claiming happen in one update, so of two simultaneous callers one gets busy ==
  // false and starts, and the other gets true. When a proxy is ready, the flag is left alone.
  const auto [ready, busy] = state_.update([](State& state) {
    const bool is_ready = state.is_ready();
    return std::pair(is_ready, !is_ready && std::exchange(state.initializing, true));
  });
  if (ready) {
    log::info("LSP is already initialized.");
    co_return ServerResult<>();
  }
  if (busy) co_return fail(busy_text);
  // Clears the flag on every way out. It is created after the busy return, or else a refused
  // caller would clear the flag of the start in progress.
  const Guard<Monitor<State>> initializing(&state_, [](Monitor<State>* monitor) {
    monitor->update([](State& state) { state.initializing = false; });
  });

  const auto root = find_project_root(*project_path);
  if (!root) co_return pass_on(root);
  co_return co_await start(service.config, *root, turn);
}

Task<ServerResult<>> QuentaChecker::start(const ToolchainConfig& config, Path root,
                                          ProjectTurn& turn) {
  co_await stop_proxy();
  turn = co_await take_turn(root);
  if (state_.read([](const State& state) { return state.retired; })) co_return fail(busy_text);
  if (const auto previous = turn->lock()) co_await previous->stop();

  const auto launched = co_await run_blocking([&] { return ProxyProcess::launch(config, root); });
  if (!launched) {
    log::error("{}", launched.error());
    co_return pass_on(launched);
  }
  const auto& process = *launched;
  *turn = process;
  // Storing the process and reading `retired` in one update leaves no gap: either the shutdown
  // finds the process, or this start finds the retirement.
  const bool retired = state_.update([&](State& state) {
    state.process = process;
    return state.retired;
  });
  if (retired) co_await stop_proxy();  // The shutdown may have come too early to see it.

  auto outcome = co_await process->wait_until_ready();
  // If a shutdown has taken the process during the wait, `connected` stays false even after a good
  // outcome.
  state_.update([&](State& state) { state.connected = outcome && state.process; });
  co_return outcome;
}

Task<> QuentaChecker::stop_proxy() {
  // The process is taken out under the monitor but stopped outside it, as the stop has to be
  // awaited.
  const auto process = state_.update([](State& state) {
    state.connected = false;
    return std::exchange(state.process, nullptr);
  });
  if (process) co_await process->stop();
}

void QuentaChecker::retire() {
  state_.update([](State& state) { state.retired = true; });
}

Task<> QuentaChecker::shutdown() {
  retire();
  co_await stop_proxy();
}

Task<ServerResult<>> ensure_lsp_started(ToolService& service) {
  // Holds the turn until the start has its outcome, so another start for the same project cannot
  // end a proxy that is still initializing.
  ProjectTurn turn;
  co_return co_await service.quenta_checker->ensure_started(service, turn);
}

}  // namespace sidlow
