/*
 * Speaks framed JSON-RPC with a proxy over its pipes. A diagnose call registers a waiter under the
 * file's key, sends didOpen, waits for the answer and sends didClose. One reader task handles the
 * output: it hands start-up signals to the init channel and diagnostics to the matching waiter.
 * Writers share the input through an async mutex, and the waiters sit in a monitor. Dropping a
 * waiter's sender closes its channel, which is how a replaced call or the end of the output wakes
 * the caller.
 */
#include "quenta_check/lsp_connection.hpp"

#include <utility>

#include "logging.hpp"
#include "lsp_frame.hpp"
#include "quenta_check/uris.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

// Closing has a limit of its own because the deadline of the diagnosis may already have passed.
constexpr Duration did_close_timeout = std::chrono::seconds(5);

Json did_open_params(const std::string& path, std::string content) {
  // The extension loses its dot: "a.vyx" gives the language id "brisca.apptool.vyx", and a file
  // without an extension gives "brisca.apptool.plaintext".
  const auto extension = Path(path).extension().native();
  const auto language = extension.empty() ? "plaintext" : extension.substr(1);
  // Read here because `content` is moved into the message below.
  const auto version = content.size();
  return {
      {"textDocument",
       {
           {"uri", path},
           {"languageId", "brisca.apptool." + language},
           {"version", version},
           {"text", std::move(content)},
       }},
      {"editorFiles", Json::array({path})},
      {"isFromEditor", true},
  };
}

std::optional<InitSignal> init_signal_of(std::string_view method, const Json& params) {
  using Kind = InitSignal::Kind;
  if (method == "quenta/indexingProgress") return InitSignal{Kind::Progress};
  if (method == "quenta/initialized") {
    log::info("Received quenta/initialized notification");
    return InitSignal{Kind::Initialized};
  }
  if (method == "quenta/initializationFailed") {
    log::warn("Received quenta/initializationFailed notification");
    return InitSignal{Kind::Failed, text_member(params, "message").value_or("unknown")};
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<LspConnection> LspConnection::open(PipeWriter input, PipeReader output,
                                                   Sender<InitSignal> init_signal) {
  auto connection = std::make_shared<LspConnection>(std::move(input));
  // The reader task shares ownership, so the connection lives at least until the output ends.
  spawn(read_proxy_messages(connection, std::move(output), std::move(init_signal)));
  return connection;
}

Task<Result<Json>> LspConnection::diagnose(Path file, std::string content, Duration timeout) {
  // One deadline serves both the write and the wait for the answer.
  const auto deadline = after(timeout);
  // The proxy would resolve a relative path against the project, and answer for another file.
  const auto path = normalize_slashes(files::absolute(file).native());
  const auto key = waiter_key(path);
  auto [sender, receiver] = make_channel<Json>();
  // Registered before didOpen is sent, or a quick answer would find no waiter. Replacing an entry
  // destroys the earlier sender and so ends the earlier call for this file.
  diagnostic_waiters_.update([&](Waiters& all) { all.insert_or_assign(key, std::move(sender)); });

  log::info("[QuentaCheck] Sending textDocument/didOpen, uri: {}, content_len: {}", path,
            content.size());
  auto input = co_await stdin_.lock();
  const auto sent = co_await send_lsp_notification(
      *input, "textDocument/didOpen", did_open_params(path, std::move(content)), deadline);
  // Releases the input before the wait, which would otherwise keep all other calls from writing.
  input.reset();
  if (!sent) co_return pass_on(sent);

  auto answer = co_await receiver.receive(deadline);
  const bool timed_out = !answer && answer.error() == ReceiveError::TimedOut;
  // Erased only after a timeout. When the channel was closed, the entry is already gone or belongs
  // to a later call.
  if (timed_out) diagnostic_waiters_.update([&](Waiters& all) { all.erase(key); });
  co_await send_did_close(path, key);

  if (timed_out) co_return fail("Wait for diagnostics timeout");
  if (!answer) co_return fail("Diagnostic channel closed");
  co_return Result<Json>(tl::in_place, std::move(*answer));
}

Task<Result<>> LspConnection::send_lsp_notification(PipeWriter& input, std::string_view method,
                                                    Json params, Deadline deadline) {
  const auto body =
      to_compact(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  const auto written = co_await input.write(frame_header(body) + body, deadline);
  if (written) co_return Result<>();
  // Nothing can follow half a frame. The proxy ends when it sees its input closed.
  input.close();
  // Makes ProxyProcess::has_ended true, so the next ensure_started launches a new proxy instead of
  // reusing this one.
  ended_ = true;
  co_return fail("Failed to write to index.js stdin: {}", written.error());
}

Task<> LspConnection::send_did_close(std::string path, std::string key) {
  // The lock comes before the look at the waiters. A later call registers its waiter before it
  // locks the input, so if none is seen here, its didOpen can only follow this didClose.
  const auto input = co_await stdin_.lock();
  // Closing would cancel the answer to a later call that waits for this file. That one closes it.
  if (diagnostic_waiters_.read([&](const Waiters& all) { return all.contains(key); })) co_return;
  Json params{{"textDocument", {{"uri", path}}}, {"isManual", true}};
  co_await send_lsp_notification(*input, "textDocument/didClose", std::move(params),
                                 after(did_close_timeout));
}

Task<> LspConnection::read_proxy_messages(std::shared_ptr<LspConnection> connection,
                                          PipeReader output,
                                          std::optional<Sender<InitSignal>> init_signal) {
  while (const auto body = co_await read_frame(output)) {
    if (!text::is_utf8(*body)) continue;
    const auto message = parse_json(*body);
    if (!message) {
      log::error("Failed to parse JSON: {}", message.error());
      continue;
    }
    // In JSON-RPC an id marks a request or a response, and only notifications are handled here.
    if (member(*message, "id").is_number_unsigned()) continue;

    const auto method = text_member(*message, "method").value_or("");
    const auto& params = member(*message, "params");
    if (method == "textDocument/publishDiagnostics" || method == "textDocument/didOpen") {
      connection->answer_waiter(params);
    } else if (const auto signal = init_signal_of(method, params); signal && init_signal) {
      init_signal->send(*signal);
      // Initialized and Failed are final: dropping the sender closes the channel, and later
      // signals are ignored.
      if (signal->kind != InitSignal::Kind::Progress) init_signal.reset();
    }
  }
  // Set before the waiters are dropped, so a caller woken by its closed channel already sees the
  // connection as ended.
  connection->ended_ = true;
  connection->diagnostic_waiters_.update([](Waiters& all) { all.clear(); });
}

void LspConnection::answer_waiter(const Json& params) {
  const auto uri = text_member(params, "uri");
  if (!uri) return;
  log::info("Received publishDiagnostics notification, uri: {}", *uri);

  const auto take = [this](const std::string& key) {
    // Extracting removes the waiter in the same step, so it is answered at most once.
    return diagnostic_waiters_.update([&](Waiters& all) { return all.extract(key); });
  };
  auto waiter = take(normalize_file_uri(*uri));
  if (const auto variant = uri_variant(*uri); !waiter && variant) waiter = take(*variant);
  // Diagnostics that nobody waits for, such as an answer after the timeout, are dropped.
  if (!waiter) return;

  // An error takes precedence over diagnostics in the same message. With neither, the waiter is
  // destroyed unanswered and its call fails with a closed channel.
  if (const auto error = text_member(params, "errorMessage")) {
    log::info("[QuentaCheck] Received diagnostics error, uri: {}, error_message: {}", *uri, *error);
    waiter.mapped().send({{"errorMessage", *error}});
  } else if (const auto diagnostics = params.find("diagnostics"); diagnostics != params.end()) {
    log::info("[QuentaCheck] Received diagnostics notification, uri: {}, diagnostics_count: {}",
              *uri, diagnostics->is_array() ? diagnostics->size() : 0);
    waiter.mapped().send(*diagnostics);
  }
}

}  // namespace sidlow
