// A service's client of the language check, and the start of its proxy. Any task may call it.
//
// A new proxy joins the one that already serves its project, and ends when that one does. So this
// process never runs two for one project: starts take turns, and each first ends the proxy of the
// turn before. That proxy's service is the starter's own, or one that is on its way out.

#pragma once

#include <memory>

#include "locks.hpp"
#include "quenta_check/proxy_process.hpp"
#include "util/error.hpp"

namespace sidlow {

class ToolService;

/// The right to start a proxy for one project root. It guards the last one that was started.
using ProjectTurn = Guard<std::weak_ptr<ProxyProcess>>;

class QuentaChecker {
public:
  /// A proxy that has ended is not ready.
  [[nodiscard]] bool is_ready() const;

  /// The connection to a proxy that has been ready, or else what the assistant should do.
  [[nodiscard]] Result<std::shared_ptr<LspConnection>> connection() const;

  /// See `ensure_lsp_started`. Leaves the project's turn in `turn`, if it got that far.
  Task<ServerResult<>> ensure_started(ToolService& service, ProjectTurn& turn);

  /// From now on no proxy is started, which would end that of the service's successor.
  void retire();

  /// Retires, kills the proxy and waits for its end.
  Task<> shutdown();

private:
  struct State {
    std::shared_ptr<ProxyProcess> process;  ///< Of the last start, successful or not.
    bool connected = false;                 ///< Whether `process` has reported readiness.
    bool initializing = false;
    bool retired = false;

    [[nodiscard]] bool is_ready() const { return connected && !process->has_ended(); }
  };

  Task<ServerResult<>> start(const ToolchainConfig& config, Path root, ProjectTurn& turn);
  Task<> stop_proxy();

  Monitor<State> state_;
};

/// Starts the proxy for the service's project unless one is ready, and waits for its readiness.
/// The project path cannot change meanwhile.
Task<ServerResult<>> ensure_lsp_started(ToolService& service);

}  // namespace sidlow
