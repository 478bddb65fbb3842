// The link to the clangd wrapper, against shell scripts that answer as clangd would not.

#include <gtest/gtest.h>

#include "cpp_check/lsp_client.hpp"
#include "lsp_frame.hpp"
#include "process.hpp"
#include "temp_path.hpp"

namespace sidlow {
namespace {

using namespace std::chrono_literals;

std::string frame(const std::string& body) {
  return frame_header(body) + body;
}

/// `script` gets `replies` as $1, $2 and so on.
struct Server {
  // The members are initialized in the order of their declaration: the process must exist before
  // the client takes its pipes.
  explicit Server(const std::string& script, std::vector<std::string> replies = {})
      : process(start(script, std::move(replies))),
        client(std::move(process.in), std::move(process.out)) {}

  static Process start(const std::string& script, std::vector<std::string> args) {
    // The word "server" fills $0, so the replies start at $1.
    args.insert(args.begin(), {"-c", script, "server"});
    return start_process(
               {.program = "sh", .args = args, .in = Stdio::Piped, .lifetime = Lifetime::Owned})
        .value();
  }

  Process process;
  CppLspClient client;
};

std::string text_of(const Result<Json>& outcome) {
  return outcome ? to_compact(*outcome) : "failed: " + outcome.error();
}

struct Source {
  explicit Source(const std::string& content) { files::write(path(), content); }

  [[nodiscard]] const Path& path() const { return file.path(); }

  // `members` is raw JSON placed after the "uri" member; the doubled braces are literal ones to
  // the formatter.
  [[nodiscard]] std::string published(const std::string& members) const {
    return frame(
        fmt::format(R"({{"method":"textDocument/publishDiagnostics","params":{{"uri":"{}",{}}}}})",
                    to_file_uri(path()).value(), members));
  }

  TempPath file = TempPath::create_file(".cpp").value();
};

TEST(CppLspClient, GivesARequestItsOwnResponse) {
  // Nothing here answers request 1: a header without a length, invalid UTF-8, broken JSON, a
  // response to another id, and a request from the server that happens to use id 1 but has a
  // method.
  const auto noise = "X: 1\r\n\r\n" + frame("\xFF") + frame("{") + frame(R"({"id":7,"result":0})") +
                     frame(R"({"id":1,"method":"workspace/configuration"})");
  // A response without a result gives null, and an error without a message is shown as its whole
  // JSON. The last reply promises 9 bytes and ends after one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {noise + frame(R"({"id":1,"result":[2]})"), "[2]"},
      {frame(R"({"id":1})"), "null"},
      {frame(R"({"id":1,"error":{"message":"no"}})"), "failed: no"},
      {frame(R"({"id":1,"error":{"code":3}})"), R"(failed: {"code":3})"},
      {noise, "failed: C++ language server connection closed"},
      {"Content-Length: 9\r\n\r\n{", fmt::format("failed: Failed reading C++ language server "
                                                 "message body: {}",
                                                 early_end().value())},
  };
  for (const auto& [reply, expected] : cases) {
    // A new server for each case makes the request its first, with the id 1 that the replies use.
    // `read` holds the reply back until the request arrives. The final `cat` goes on reading but
    // no longer holds the output pipe, so the client sees the output end, not a failed write.
    Server server(R"(read header; printf %s "$1"; exec cat >/dev/null)", {reply});
    EXPECT_EQ(text_of(block_on(server.client.request("ask", nullptr))), expected);
  }
}

TEST(CppLspClient, FailsAtOnceWhenTheOutputHasEnded) {
  Server server("exec cat >/dev/null");
  const Source source("");
  // The second round shows that the failure lasts and that a later call does not wait for an
  // answer either.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(text_of(block_on(server.client.diagnose(source.path()))),
              "failed: C++ language server connection closed");
  }
}

TEST(CppLspClient, GivesUpOnAServerThatIsSilentOrDoesNotRead) {
  Server server("exec sleep 600");
  // Long enough for the write, also on a loaded machine.
  constexpr Duration limit = 1s;
  // An empty file makes a message that fits in the pipe unread, so the write succeeds and only the
  // answer is missing.
  const Source small("");
  EXPECT_EQ(text_of(block_on(server.client.request("ask", nullptr, limit))),
            "failed: Timed out waiting for ask response");
  EXPECT_EQ(text_of(block_on(server.client.diagnose(small.path(), limit))),
            fmt::format("failed: Timed out waiting for diagnostics: {}", small.path()));

  // At 1 MiB the body exceeds a pipe's usual capacity. With no reader the write stalls until the
  // limit, after the header has gone out.
  const Source large(std::string(std::size_t{1} << 20, ' '));
  EXPECT_EQ(
      text_of(block_on(server.client.diagnose(large.path(), limit))),
      fmt::format("failed: Failed to write LSP message body: {}", os_failure(ETIMEDOUT).value()));
  // The stream was cut in the middle of a message, so it cannot carry another: the next request
  // fails at its header.
  EXPECT_EQ(
      text_of(block_on(server.client.request("ask", nullptr))),
      fmt::format("failed: Failed to write LSP message header: {}", os_failure(EPIPE).value()));
}

TEST(CppLspClient, TellsTheAnswerToAnOpenFromTheAnswerToAClose) {
  const Source source("");
  const auto bare = source.published(R"("diagnostics":[])");
  const auto broken = source.published(R"("version":1,"diagnostics":[1])");
  // A message has two line ends, and the second open follows a close.
  const std::string script = R"(read a; read a; printf %s "$1"
                                read a; read a; read a; read a; printf %s "$2"; cat >/dev/null)";
  struct Case {
    std::vector<std::string> replies;
    std::string expected;
  };
  // In the first case the second reply starts with an empty, unversioned list, which must not pass
  // for the answer to the open; the versioned one after it is. In the second case the unversioned
  // list is all that comes, so it has to be accepted.
  for (const auto& [replies, expected] : std::vector<Case>{
           {{broken, bare + broken}, "[1]"},
           {{bare, bare}, "[]"},  // A server that names no versions.
       }) {
    Server server(script, replies);
    // Both rounds use one client and one file, as the close comes between two opens of the same
    // file.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(text_of(block_on(server.client.diagnose(source.path()))), expected);
    }
  }
}

}  // namespace
}  // namespace sidlow
