/*
 * Starts child processes with posix_spawn, and reaps each from a background task. `start_process`
 * makes the three streams, spawns the child and hands its state to both the returned handle and
 * the reaper. The reaper stores the outcome in a monitor, which wakes the tasks that wait through
 * a handle. Killing and reaping go through the same monitor's lock, so a signal cannot reach a pid
 * that has been given to another process. `run_process` puts these steps together for a child
 * whose output is wanted whole.
 */
#include "process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#ifdef __APPLE__
#include <sys/event.h>
#else
#include <sys/syscall.h>
#endif

#include "monitor.hpp"
#include "temp_path.hpp"
#include "text.hpp"

namespace sidlow {

/// A pid is ours until it is reaped, so signalling and reaping share one lock.
class Child::State {
public:
  using Outcome = std::optional<IoResult<ExitStatus>>;

  State(pid_t pid, Lifetime lifetime) : pid_(pid), owned_(lifetime == Lifetime::Owned) {}

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool owned() const { return owned_; }
  Monitor<Outcome>& outcome() { return outcome_; }

  void kill() {
    // `read` holds the lock that `try_reap` reaps under, so without an outcome the pid is still
    // the child's. A negative pid addresses the whole process group.
    outcome_.read([this](const Outcome& outcome) {
      if (!outcome) ::kill(owned_ ? -pid_ : pid_, SIGKILL);
    });
  }

  /// False while the child runs.
  bool try_reap() {
    siginfo_t ended{};
    // WNOWAIT only looks: the ended child stays a zombie and its pid stays taken. With WNOHANG a
    // child that still runs gives 0 and leaves `si_pid` at 0.
    const int looked = waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT);
    if (looked == 0 && ended.si_pid == 0) return false;
    // This has to come before waitpid, which frees the pid that also names the group. It also has
    // to stay outside `update`, since `kill` takes the same lock, which is not recursive.
    if (looked == 0 && owned_) kill();  // The rest of its group.

    outcome_.update([this](Outcome& outcome) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        outcome.emplace(ExitStatus(raw));
      } else {
        // Something else has reaped the child. An outcome is stored all the same, or its waiters
        // would sleep on.
        outcome.emplace(os_failure(ECHILD));
      }
    });
    return true;
  }

private:
  pid_t pid_;
  bool owned_;
  Monitor<Outcome> outcome_;
};

namespace {

using namespace std::chrono_literals;

/// How often a child is looked at where the system gives no descriptor for its exit.
constexpr Duration exit_poll_interval = 10ms;
constexpr Duration detached_poll_interval = 250ms;
// 16 << 20 is 16777216 bytes, or 16 MiB.
constexpr off_t max_spool_size = off_t{16} << 20;

/// The owned children without an input. The others learn of the host's exit from the end of theirs;
/// these are killed at it, since no handle is dropped then.
class ExitList {
public:
  static ExitList& instance() {
    // Left on the heap for good, so that no static destructor can take the list away while other
    // threads or the exit handler still use it.
    static auto& list = *new ExitList;
    return list;
  }

  void add(const std::shared_ptr<Child::State>& child) {
    const std::lock_guard lock(mutex_);
    // The handler has already gone through the list, so a child that comes this late is killed
    // here.
    if (exiting_) child->kill();
    children_.insert(child);
  }

  void remove(const std::shared_ptr<Child::State>& child) {
    const std::lock_guard lock(mutex_);
    children_.erase(child);
  }

private:
  ExitList() {
    static_cast<void>(std::atexit([] {
      // The handler runs long after the constructor has returned, so `instance` does not re-enter
      // its own initialization.
      auto& list = instance();
      const std::lock_guard lock(list.mutex_);
      list.exiting_ = true;
      for (const auto& child : list.children_) child->kill();
    }));
  }

  std::mutex mutex_;
  std::set<std::shared_ptr<Child::State>> children_;
  bool exiting_ = false;
};

/// A descriptor that becomes readable when the child exits.
Descriptor open_exit_notice(pid_t pid) {
#ifdef __APPLE__
  Descriptor queue(kqueue());
  struct kevent change{};
  EV_SET(&change, pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
  // Registration can fail, for instance when the child is already gone. The empty result sends
  // `reap` to its polling loop.
  if (queue && kevent(queue.get(), &change, 1, nullptr, 0, nullptr) != 0) return {};
  return queue;
#else
  return Descriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#endif
}

// The notice only spares the polling. Whether the child has ended is decided by `try_reap`, so if
// the notice cannot be had or its wait fails, the child is looked at every 10 ms instead.
Task<> reap(std::shared_ptr<Child::State> child) {
  if (auto notice = open_exit_notice(child->pid())) {
    asio::posix::stream_descriptor exit(io_executor());
    boost::system::error_code error;
    if (!exit.assign(notice.get(), error)) {
      // The stream owns the descriptor from here on, and closes it when the block ends.
      notice.release();
      co_await exit.async_wait(asio::posix::descriptor_base::wait_read,
                               asio::redirect_error(asio::use_awaitable, error));
    }
  }
  while (!child->try_reap()) co_await sleep_for(exit_poll_interval);
  // Removing a child that was never added does nothing, so this needs no look at its lifetime or
  // input.
  ExitList::instance().remove(child);
}

/// Empties a child's spools when they have grown large. Nothing but /proc leads to a file without
/// a name; where there is none, the room comes back when the child ends.
void trim_spools(pid_t pid) {
  for (const int number : {STDOUT_FILENO, STDERR_FILENO}) {
    const auto path = fmt::format("/proc/{}/fd/{}", pid, number);
    struct stat facts{};
    // A link count of 0 marks a file that has lost its name. Named files and pipes that the child
    // writes to are left as they are.
    if (stat(path.c_str(), &facts) == 0 && facts.st_nlink == 0 && facts.st_size > max_spool_size) {
      std::error_code ignored;
      std::filesystem::resize_file(path, 0, ignored);
    }
  }
}

Task<> reap_detached(std::shared_ptr<Child::State> child) {
  while (!child->try_reap()) {
    trim_spools(child->pid());
    co_await sleep_for(detached_poll_interval);
  }
}

IoResult<Descriptor> open_spool(Pipe& ours) {
  const auto file = TempPath::create_file(".out");
  if (!file) return pass_on(file);
  // The file is opened once for each side, because a shared open file would also share its offset:
  // the child's writes would move our reading position.
  auto reader = files::open(file->path(), O_RDONLY);
  if (!reader) return pass_on(reader);
  if (const auto adopted = ours.adopt(std::move(*reader)); !adopted) return pass_on(adopted);
  // O_APPEND puts each write at the current end. After `trim_spools` has cut the file to 0 bytes,
  // the next write starts at 0 and not at the old offset behind a hole.
  return files::open(file->path(), O_WRONLY | O_APPEND);
}

/// Makes one of a child's streams: gives `ours` its end, and returns the child's.
IoResult<Descriptor> connect(Stdio kind, Pipe& ours, bool child_reads) {
  if (kind == Stdio::Null) {
    // Opened for both directions, so it serves as an input or an output. `ours` stays closed.
    Descriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null) return os_failure(errno);
    return null;
  }
  if (kind == Stdio::Spooled) return open_spool(ours);
  std::array<int, 2> ends{};
#ifdef __APPLE__
  if (pipe(ends.data()) != 0) return os_failure(errno);
  for (const int end : ends) fcntl(end, F_SETFD, FD_CLOEXEC);
#else
  if (pipe2(ends.data(), O_CLOEXEC) != 0) return os_failure(errno);
#endif
  // `ends[0]` is the reading end and `ends[1]` the writing one: for an input the child gets 0 and
  // we keep 1. Owning it before `adopt` closes it if that fails.
  Descriptor theirs(ends[child_reads ? 0 : 1]);
  if (const auto adopted = ours.adopt(Descriptor(ends[child_reads ? 1 : 0])); !adopted) {
    return pass_on(adopted);
  }
  return theirs;
}

/// posix_spawnp would read the live environment. The result is absolute, as the child changes its
/// directory first.
IoResult<std::string> find_program(const std::string& program) {
  if (text::contains(program, "/")) return files::absolute(program);
  const auto search_path = env::get_bytes("PATH").value_or("/usr/bin:/bin");
  for (const auto directory : text::split(search_path, ':')) {
    const auto candidate = Path(directory) / program;
    // The file type is checked too, as a directory on the PATH can also pass the X_OK test.
    if (files::is_regular_file(candidate) && access(candidate.c_str(), X_OK) == 0) {
      return files::absolute(candidate);
    }
  }
  return os_failure(ENOENT);
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  // The extra null pointer ends the array, as posix_spawn expects. The others point into `texts`,
  // which must stay alive and unchanged while they are used.
  std::vector<char*> pointers(texts.size() + 1, nullptr);
  std::ranges::transform(texts, pointers.begin(), [](std::string& text) { return text.data(); });
  return pointers;
}

IoResult<pid_t> spawn_child(const Command& command, const std::array<Descriptor, 3>& streams) {
  auto arguments = command.args;
  // The child sees its name as the caller gave it, not the path that was found.
  arguments.insert(arguments.begin(), command.program);
  auto environment = env::entries_with(command.environment);
  // A C string ends at its first NUL, so the child would silently get a shortened text.
  if (std::ranges::any_of(arguments, text::holds_nul) ||
      std::ranges::any_of(environment, text::holds_nul) ||
      (command.directory && text::holds_nul(command.directory->native()))) {
    return os_failure(EINVAL);
  }
  const auto program = find_program(command.program);
  if (!program) return pass_on(program);
  const auto argv = pointers_to(arguments);
  const auto envp = pointers_to(environment);

  int error = 0;
  // Keeps the first error. The later steps still run, but the spawn is skipped.
  const auto check = [&error](int result) { error = error != 0 ? error : result; };
  int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // No group is set in the attributes, so the default of 0 applies: the child's pid becomes its
  // group's id, which is what `State::kill` relies on.
  if (command.lifetime == Lifetime::Owned) flags |= POSIX_SPAWN_SETPGROUP;
  if (command.lifetime == Lifetime::Detached) flags |= POSIX_SPAWN_SETSID;

  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions));
  for (int number = 0; const auto& stream : streams) {
    // The actions run in the child in the order they are added. dup2 leaves close-on-exec off on
    // the copy, so streams 0, 1 and 2 survive the exec.
    check(posix_spawn_file_actions_adddup2(&actions, stream.get(), number++));
  }
  if (command.directory) {
    check(posix_spawn_file_actions_addchdir_np(&actions, command.directory->c_str()));
  }
#ifdef __APPLE__
  // Closes every descriptor in the child that the file actions did not set up.
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
  // Must follow the dup2 actions, whose sources are among the descriptors from 3 up that it
  // closes.
  check(posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1));
#endif

  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  std::memset(&all, 0xFF, sizeof all);  // sigfillset leaves out the C library's own signals.
  posix_spawnattr_t attributes;
  check(posix_spawnattr_init(&attributes));
  check(posix_spawnattr_setsigmask(&attributes, &none));
  check(posix_spawnattr_setsigdefault(&attributes, &all));
  check(posix_spawnattr_setflags(&attributes, static_cast<short>(flags)));

  pid_t pid = 0;
  if (error == 0) {
    // posix_spawn returns its error and does not report it through errno.
    error = posix_spawn(&pid, program->c_str(), &actions, &attributes, argv.data(), envp.data());
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return os_failure(error);
  return pid;
}

/// The pipe is dropped when its reading ends, so that a failure cannot leave the child blocked.
Task<> collect(PipeReader pipe, IoResult<std::string>& bytes) {
  bytes = co_await pipe.read_to_end();
}

}  // namespace

int ExitStatus::code() const {
  return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1;
}

std::string ExitStatus::text() const {
  return WIFEXITED(raw_) ? fmt::format("exit status: {}", WEXITSTATUS(raw_))
                         : fmt::format("signal: {}", WTERMSIG(raw_));
}

Child& Child::operator=(Child other) noexcept {
  // The former state leaves with `other`, whose destructor kills that child if it is owned.
  state_.swap(other.state_);
  return *this;
}

Child::~Child() {
  // A handle that was moved from has no state.
  if (state_ && state_->owned()) kill();
}

void Child::kill() {
  state_->kill();
}

std::optional<IoResult<ExitStatus>> Child::status() const {
  return state_->outcome().read([](const State::Outcome& outcome) { return outcome; });
}

Task<bool> Child::wait_until(Deadline deadline) {
  return state_->outcome().wait_until(
      [](const State::Outcome& outcome) { return outcome.has_value(); }, deadline);
}

Task<IoResult<ExitStatus>> Child::wait() {
  co_await wait_until(never);
  // An outcome is never taken back once stored, so after the wait there is a value.
  co_return status().value();
}

IoResult<Process> start_process(const Command& command) {
  PipeWriter in;
  PipeReader out;
  PipeReader err;
  auto their_in = connect(command.in, in, true);
  if (!their_in) return pass_on(their_in);
  auto their_out = connect(command.out, out, false);
  if (!their_out) return pass_on(their_out);
  auto their_err = connect(command.err, err, false);
  if (!their_err) return pass_on(their_err);

  // The array of the child's ends is a temporary, so our copies close as soon as this statement is
  // done. If we kept the writing ends, our readers would never see the end of the stream.
  const auto pid =
      spawn_child(command, {std::move(*their_in), std::move(*their_out), std::move(*their_err)});
  if (!pid) return pass_on(pid);

  const auto state = std::make_shared<Child::State>(*pid, command.lifetime);
  // A child with a piped input is left out, since it sees that pipe end when the host exits.
  if (state->owned() && command.in != Stdio::Piped) ExitList::instance().add(state);
  // The task holds the state itself, so the child is reaped even if the handle is dropped first.
  spawn(command.lifetime == Lifetime::Detached ? reap_detached(state) : reap(state));
  return Process{Child(state), std::move(in), std::move(out), std::move(err)};
}

Task<tl::expected<Output, RunError>> run_process(Command command) {
  using Stage = RunError::Stage;
  auto process = start_process(command);
  if (!process) co_return tl::unexpected(RunError{Stage::Start, process.error()});

  IoResult<std::string> out;
  IoResult<std::string> err;
  // Both outputs are read at once. Read one after the other, a child that fills the second pipe
  // would block on it and never end the first.
  co_await join(collect(std::move(process->out), out), collect(std::move(process->err), err));
  const auto status = co_await process->child.wait();

  // Read errors are reported only now, after the wait, so the child has ended by the time the
  // caller hears of them.
  if (!out) co_return tl::unexpected(RunError{Stage::ReadOut, out.error()});
  if (!err) co_return tl::unexpected(RunError{Stage::ReadErr, err.error()});
  if (!status) co_return tl::unexpected(RunError{Stage::Wait, status.error()});
  co_return Output{*status, std::move(*out), std::move(*err)};
}

}  // namespace sidlow
