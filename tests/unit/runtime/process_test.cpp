/*
 * Runs real shell commands to check how processes start, inherit, end and are reaped, and how
 * their pipes behave under deadlines. The helpers build a command with piped input and run one to
 * its end; tests that need the pipes or the child midway start the process themselves. The last
 * test reads LSP frames through such a pipe.
 */
#include "process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>

#include "lsp_frame.hpp"
#include "temp_path.hpp"

namespace sidlow {
namespace {

using namespace std::chrono_literals;

Command shell(const std::string& script, Lifetime lifetime = Lifetime::Free) {
  return {.program = "sh", .args = {"-c", script}, .in = Stdio::Piped, .lifetime = lifetime};
}

Output run(const Command& command) {
  return block_on(run_process(command)).value();
}

TEST(Process, RunsWithItsArgumentsDirectoryAndEnvironment) {
  const auto directory = TempPath::create_directory().value();
  // The argument after the script becomes $0, so its space and quotes show that arguments reach
  // the program unsplit and unquoted.
  const auto output = run({"sh",
                           {"-c", R"(pwd -P; echo "$0 $HOME" >&2; exit 3)", "a 'b'"},
                           directory.path(),
                           {{"HOME", "other"}}});
  EXPECT_EQ(output.out, directory.path().string() + "\n");
  EXPECT_EQ(output.err, "a 'b' other\n");
  EXPECT_EQ(output.status.text(), "exit status: 3");
}

TEST(Process, SaysWhyItCannotStart) {
  EXPECT_EQ(start_process({"no-such-program", {}}).error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(start_process({"sh", {}, "/no/such"}).error(), std::errc::no_such_file_or_directory);
  // The explicit length keeps the zero byte in the string. An argument is passed as a C string,
  // which would end there, so it is refused.
  EXPECT_EQ(start_process({"sh", {std::string("a\0b", 3)}}).error(), std::errc::invalid_argument);
}

TEST(Process, CollectsMoreThanAPipeHoldsFromBothStreams) {
  // Standard error is filled first and far beyond a pipe's capacity. Reading standard output to
  // its end before the other stream would leave both sides waiting forever.
  const auto output = run(shell("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero"));
  EXPECT_EQ(output.err.size(), 3000000);
  EXPECT_EQ(output.out.size(), 2000000);
}

TEST(Process, InheritsNoDescriptorAndNoSignalSetting) {
  // F_DUPFD picks a free descriptor from 9 up and leaves close-on-exec unset, so a plain exec
  // would pass it on.
  const Descriptor inheritable(fcntl(STDERR_FILENO, F_DUPFD, 9));
  EXPECT_FALSE(run(shell(fmt::format("test -e /dev/fd/{}", inheritable.get()))).status.success());

  // An ignored signal stays ignored across exec. Unless the setting is reset for the child, the
  // shell would survive its own SIGPIPE and exit normally.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(run(shell("kill -PIPE $$")).status.text(), fmt::format("signal: {}", SIGPIPE));
  static_cast<void>(std::signal(SIGPIPE, previous));
}

TEST(Process, AnOwnedChildTakesItsChildrenAlongHoweverItEnds) {
  // With "wait" the shell lives until its handle is dropped; with "exit" it ends by itself and
  // leaves `sleep` behind.
  for (const auto* ending : {"wait", "exit"}) {
    auto process =
        start_process(shell(fmt::format("sleep 999 & echo up; {}", ending), Lifetime::Owned))
            .value();
    EXPECT_EQ(block_on(process.out.read_line()), "up");
    if (ending == std::string_view("wait")) {
      // The handle moves into this scope and is destroyed at its end, while the output pipe stays
      // open for the check below.
      const auto dropped = std::move(process.child);
    }
    // The pipe ends only when `sleep` has.
    EXPECT_EQ(block_on(process.out.read_to_end()), "");
  }
}

TEST(Process, AChildThatNobodyWaitsForIsReaped) {
  // Only the output is kept; the child's handle goes with the temporary at the end of this
  // statement.
  auto out = start_process(shell("echo $$")).value().out;
  // Signal 0 only asks whether the process exists. A zombie still does, so the loop ends once the
  // child is reaped.
  const pid_t pid = std::stoi(block_on(out.read_to_end()).value());
  while (kill(pid, 0) == 0) block_on(sleep_for(1ms));
}

TEST(Pipe, ADeadlineLosesNoBytes) {
  auto process = start_process(shell(R"(printf 'a\nb'; read -r x; printf 'c\r\nd')")).value();
  EXPECT_EQ(block_on(process.out.read_line()), "a");
  // The "b" has arrived without a line end. It must survive the timeout, to be joined with the
  // later "c" into "bc".
  EXPECT_EQ(block_on(process.out.read_line(after(5ms))).error(), std::errc::timed_out);
  EXPECT_FALSE(block_on(process.child.wait_until(after(1ms))));
  // End of input releases the script's `read`, which lets it print the rest.
  process.in.close();
  EXPECT_EQ(block_on(process.out.read_line()), "bc");
  EXPECT_EQ(block_on(process.out.read_line()), "d");
  EXPECT_EQ(block_on(process.out.read_line()).value(), std::nullopt);
}

TEST(Pipe, AWriteFailsWhenNobodyReads) {
  // With exec, `sleep` replaces the shell, so killing the child closes the only reading end.
  auto process = start_process(shell("exec sleep 999", Lifetime::Owned)).value();
  const std::string bytes(1000000, 'x');
  EXPECT_EQ(block_on(process.in.write(bytes, after(5ms))).error(), std::errc::timed_out);
  process.child.kill();
  EXPECT_EQ(block_on(process.in.write(bytes)).error(), std::errc::broken_pipe);
}

TEST(LspFrame, IsReadWhereverTheStreamIsCut) {
  const std::string body = R"({"text":"中文"})";
  // After the first frame come a header block with a space before the colon, which gives no
  // length, and an empty frame; both are passed over. Next are a frame with bare line feeds and
  // other capitals, and one that claims the largest 64-bit length but holds one byte.
  const auto stream = frame_header(body) + body +
                      "Content-Length : 2\r\n\r\nContent-Length: 0\r\n\r\n"
                      "CONTENT-LENGTH:2\nX: y\n\n[]Content-Length: 18446744073709551615\r\n\r\n{";
  // The block size sets where `dd` cuts its output: at 1 or 7 bytes, headers and the three-byte
  // characters arrive in parts.
  for (const auto* block_size : {"1", "7", "4096"}) {
    auto process = start_process(shell(fmt::format("dd obs={}", block_size))).value();
    ASSERT_TRUE(block_on(process.in.write(stream)));
    process.in.close();
    EXPECT_EQ(block_on(read_frame(process.out)), body);
    EXPECT_EQ(block_on(read_frame(process.out)), "[]");
    EXPECT_EQ(block_on(read_frame(process.out)).error().kind, FrameError::Kind::Body);
  }
}

}  // namespace
}  // namespace sidlow
