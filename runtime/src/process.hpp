// The one way in which child processes are started.
//
// A child inherits only its three streams, and starts with no signal blocked or ignored. Every
// child is reaped, whether or not anyone still waits for it. SIGCHLD and the host's own children
// are left alone.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "environment.hpp"
#include "files.hpp"
#include "pipe.hpp"
#include "result.hpp"
#include "task.hpp"

namespace sidlow {

enum class Stdio : std::uint8_t {
  Null,
  Piped,
  /// For an output: a temporary file without a name, so that the child never waits for a reader
  /// and does not miss one. Our end reads what has been written so far.
  Spooled,
};

enum class Lifetime : std::uint8_t {
  /// Runs on when its handle is dropped.
  Free,
  /// Is killed when its handle is dropped. It leads a process group of its own, which ends with
  /// it, so that its children do not stay behind. At the host's exit it is left to end by itself
  /// if its input is a pipe, and killed otherwise.
  Owned,
  /// Is meant to outlive the host. It leads a session of its own, out of reach of the host's
  /// terminal, and costs the host no descriptor; in return its exit is noticed a little late.
  Detached,
};

struct Command {
  /// Looked for on the PATH when it holds no slash.
  std::string program;
  std::vector<std::string> args;
  /// The host's own when absent.
  std::optional<Path> directory = std::nullopt;
  /// On top of the host's.
  env::Variables environment = {};
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Piped;
  Stdio err = Stdio::Piped;
  Lifetime lifetime = Lifetime::Free;
};

class ExitStatus {
public:
  /// `raw` is the status that waitpid(2) reports.
  explicit ExitStatus(int raw) : raw_(raw) {}

  /// -1 when a signal ended the process.
  [[nodiscard]] int code() const;
  [[nodiscard]] bool success() const { return code() == 0; }

  /// "exit status: 1", "signal: 9"
  [[nodiscard]] std::string text() const;

private:
  int raw_;
};

/// The handle of a running or ended child. Any thread may call it.
class Child {
public:
  class State;

  explicit Child(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Child(Child&&) = default;
  Child& operator=(Child other) noexcept;
  ~Child();

  void kill();

  /// None while the child runs. An error means that something else has reaped it.
  [[nodiscard]] std::optional<IoResult<ExitStatus>> status() const;

  /// False when the child still runs at the deadline.
  Task<bool> wait_until(Deadline deadline);

  Task<IoResult<ExitStatus>> wait();

private:
  std::shared_ptr<State> state_;
};

/// A stream that is `Null` has a closed pipe.
struct Process {
  Child child;
  PipeWriter in;
  PipeReader out;
  PipeReader err;
};

[[nodiscard]] IoResult<Process> start_process(const Command& command);

/// What a child printed, as bytes, and how it ended.
struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
};

struct RunError {
  enum class Stage : std::uint8_t { Start, ReadOut, ReadErr, Wait };

  Stage stage;
  std::error_code cause;
};

/// Starts a child, reads both its outputs to their ends and waits for it.
Task<tl::expected<Output, RunError>> run_process(Command command);

}  // namespace sidlow
