#include "build_mox/runner.hpp"

#include "build_mox/transcript.hpp"
#include "logging.hpp"
#include "process.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

using namespace std::chrono_literals;

/// How long output is still collected after the exit: a daemon may keep the pipes open for good.
constexpr Duration grace_period = 200ms;

/// The most output that goes into one log record.
constexpr std::size_t block_size = 1024;

env::Variables build_environment(const ToolchainConfig& toolchain) {
  std::string path = toolchain.java_home / "bin";
  if (text::contains(path, ":")) {
    path.clear();  // No search path can name such a directory.
  } else if (const auto inherited = env::get_bytes("PATH")) {
    path += ":" + *inherited;
  }
  return {
      {"BRISCA_SDK_HOME", toolchain.sdk_path},
      {"JAVA_HOME", toolchain.java_home},
      {"PATH", path},
  };
}

/// Follows a running build tool. Its three activities share a strand.
class Run {
public:
  Run(Process& process, std::string& transcript, Duration inactivity_limit)
      : child_(process.child),
        out_{"stdout", process.out, {}},
        err_{"stderr", process.err, {}},
        transcript_(transcript),
        inactivity_limit_(inactivity_limit) {}

  /// False when the child was killed for its silence.
  Task<bool> follow() {
    co_await join(pump(out_), pump(err_), supervise());
    if (timed_out_) co_return false;
    log::info("build loop finished");
    flush(out_);
    flush(err_);
    co_return true;
  }

private:
  struct Stream {
    std::string_view name;
    PipeReader& pipe;
    std::string pending;  ///< The beginning of a character that a read has cut.
  };

  Task<> pump(Stream& stream) {
    while (stream.pipe.is_open()) {
      const auto bytes = co_await stream.pipe.read_some();
      last_read_ = Clock::now();
      if (!bytes) {
        log::error("Error reading {}: {}", stream.name, bytes.error());
        stream.pipe.close();
        break;
      }
      for (std::size_t at = 0; at < bytes->size(); at += block_size) {
        auto chunk = text::decode_utf8_chunk(stream.pending.append(*bytes, at, block_size));
        stream.pending = std::move(chunk.rest);
        if (chunk.text.empty()) continue;
        log::info("{}: {}", stream.name, text::trim_end(chunk.text));
        filter_.append(transcript_, chunk.text);
      }
    }
  }

  Task<> supervise() {
    while (!timed_out_ && !co_await child_.wait_until(last_read_ + inactivity_limit_)) {
      timed_out_ = Clock::now() >= last_read_ + inactivity_limit_;
    }
    if (timed_out_) {
      child_.kill();
      co_await child_.wait();
    } else {
      co_await sleep_for(grace_period);
      if (out_.pipe.is_open() || err_.pipe.is_open()) {
        log::warn("Child process exited, but stdout/stderr are still open. Breaking.");
      }
    }
    out_.pipe.close();
    err_.pipe.close();
  }

  void flush(const Stream& stream) {
    if (stream.pending.empty()) return;
    const auto rest = text::lossy(stream.pending);
    log::info("{} (rest): {}", stream.name, rest);
    filter_.append(transcript_, rest);
  }

  Child& child_;
  Stream out_;
  Stream err_;
  std::string& transcript_;
  AnsiFilter filter_;
  Duration inactivity_limit_;
  Clock::time_point last_read_ = Clock::now();
  bool timed_out_ = false;
};

}  // namespace

Task<ServerResult<BuildRunResult>> run_command_streaming(std::vector<std::string> args,
                                                         ToolchainConfig toolchain, Path directory,
                                                         std::chrono::seconds inactivity_limit) {
  auto transcript = fmt::format("> {} {} {}\n\n", toolchain.node_path, toolchain.forgel_path,
                                text::join(args, " "));
  args.insert(args.begin(), toolchain.forgel_path);

  log::info("Starting command streaming execution...");
  auto process =
      start_process({toolchain.node_path, args, directory, build_environment(toolchain)});
  if (!process) co_return fail("Failed to spawn command: {}", process.error());

  if (!co_await Run(*process, transcript, inactivity_limit).follow()) {
    const auto seconds = inactivity_limit.count();
    log::error("Command execution timed out after {} seconds of no output", seconds);
    co_return fail("构建超时：{}秒内没有任何日志输出。请检查您的网络或构建配置。", seconds);
  }
  const auto status = co_await process->child.wait();
  if (!status) co_return fail("{}", status.error());
  log::info("Command execution finished with status: {}", status->text());

  transcript += fmt::format("\n\nProcess finished with exit code {}\n\n", status->code());
  auto short_log = truncate_log(transcript);
  co_return BuildRunResult{std::move(transcript), std::move(short_log), status->success()};
}

Task<ServerResult<>> stop_build_daemon(ToolchainConfig toolchain, Path directory) {
  const auto run = co_await run_command_streaming({"--stop-daemon"}, toolchain, directory);
  if (!run) co_return fail("forgel --stop-daemon: {}", run.error());
  if (!run->success) co_return fail("forgel --stop-daemon exited with failure");
  log::info("forgel --stop-daemon completed");
  co_return ServerResult<>();
}

}  // namespace sidlow
