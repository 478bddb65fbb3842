// The LSP link to the clangd wrapper. Any task may call it, and every wait in it has a limit.

#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "files.hpp"
#include "json.hpp"
#include "monitor.hpp"
#include "pipe.hpp"

namespace sidlow {

inline constexpr std::chrono::seconds cpp_request_limit{10};
inline constexpr std::chrono::seconds cpp_diagnostics_limit{30};

[[nodiscard]] Result<std::string> to_file_uri(const Path& path);

class CppLspClient {
public:
  /// Starts the task that reads `output`. It ends with the stream, and does not hold the client.
  CppLspClient(PipeWriter input, PipeReader output);

  /// The "result" of the response.
  Task<Result<Json>> request(std::string method, Json params, Duration limit = cpp_request_limit);

  Task<Result<>> notify(std::string method, Json params, Duration limit = cpp_request_limit);

  /// Opens a file, waits for its diagnostics and closes it. `file` is canonical, and is examined
  /// by one task at a time.
  Task<Result<Json>> diagnose(Path file, Duration limit = cpp_diagnostics_limit);

  /// Does nothing while a message is being written.
  void close_input();

  /// Whether the server's output has ended, so that nothing can be answered any more.
  [[nodiscard]] bool has_ended() const;

private:
  class Waiters;

  Task<Result<>> write_message(Json message, Deadline deadline);
  static Task<> read_messages(PipeReader output, std::shared_ptr<Monitor<Waiters>> waiters);

  /// Empty while a task has the pipe out to write a message.
  Monitor<std::optional<PipeWriter>> writer_;
  std::shared_ptr<Monitor<Waiters>> waiters_;
};

}  // namespace sidlow
