// One run of the language-server proxy. Any task may call it; one waits for its readiness.

#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "process.hpp"
#include "quenta_check/lsp_connection.hpp"
#include "temp_path.hpp"
#include "toolchain.hpp"
#include "util/error.hpp"

namespace sidlow {

inline constexpr Duration first_signal_timeout = std::chrono::seconds(300);
inline constexpr Duration next_signal_timeout = std::chrono::seconds(180);

/// Destroying it kills the proxy, with a language server that it runs, and deletes its script.
class ProxyProcess {
public:
  /// Blocks.
  [[nodiscard]] static Result<std::shared_ptr<ProxyProcess>> launch(const ToolchainConfig& config,
                                                                    const Path& root);

  ProxyProcess(TempPath script, Process process);

  /// Each report of progress gives the proxy `next_timeout` more.
  Task<ServerResult<>> wait_until_ready(Duration first_timeout = first_signal_timeout,
                                        Duration next_timeout = next_signal_timeout);

  /// Kills the proxy and waits for its end, after which no new proxy can connect to it.
  Task<> stop();

  [[nodiscard]] bool was_stopped() const { return stopped_; }
  [[nodiscard]] bool has_ended() const;
  [[nodiscard]] const std::shared_ptr<LspConnection>& connection() const { return connection_; }

private:
  using InitChannel = std::pair<Sender<InitSignal>, Receiver<InitSignal>>;

  ProxyProcess(TempPath script, Process process, InitChannel channel);

  TempPath script_;
  Child child_;
  Receiver<InitSignal> init_signal_;
  std::shared_ptr<LspConnection> connection_;
  std::atomic<bool> stopped_ = false;
};

}  // namespace sidlow
