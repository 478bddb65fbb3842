// The conversation with one proxy. We send only notifications; it reports how its start goes, and
// the diagnostics of the files that were opened. Any task may call it.

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel.hpp"
#include "files.hpp"
#include "json.hpp"
#include "locks.hpp"
#include "pipe.hpp"

namespace sidlow {

inline constexpr Duration diagnostics_timeout = std::chrono::seconds(120);

struct InitSignal {
  enum class Kind : std::uint8_t { Progress, Initialized, Failed };

  Kind kind;
  std::string message = {};  ///< Only for `Failed`.
};

class LspConnection {
public:
  /// Starts the task that reads `output`. `init_signal` is closed when the start has an outcome,
  /// or when the output ends.
  [[nodiscard]] static std::shared_ptr<LspConnection> open(PipeWriter input, PipeReader output,
                                                           Sender<InitSignal> init_signal);

  explicit LspConnection(PipeWriter input) : stdin_(std::move(input)) {}

  /// Opens a file, waits for the answer and closes it again. The answer is the proxy's
  /// "diagnostics", or an object with its "errorMessage". A later wait for the same file ends this
  /// one.
  Task<Result<Json>> diagnose(Path file, std::string content,
                              Duration timeout = diagnostics_timeout);

  /// Whether the proxy's output has ended, or its input could not be written.
  [[nodiscard]] bool has_ended() const { return ended_; }

private:
  using Waiters = std::map<std::string, Sender<Json>>;

  static Task<> read_proxy_messages(std::shared_ptr<LspConnection> connection, PipeReader output,
                                    std::optional<Sender<InitSignal>> init_signal);

  void answer_waiter(const Json& params);

  /// `input` is the locked `stdin_`.
  Task<Result<>> send_lsp_notification(PipeWriter& input, std::string_view method, Json params,
                                       Deadline deadline);
  Task<> send_did_close(std::string path, std::string key);

  AsyncMutex<PipeWriter> stdin_;
  Monitor<Waiters> diagnostic_waiters_;  ///< By `waiter_key`.
  std::atomic<bool> ended_ = false;
};

}  // namespace sidlow
