#include "cpp_check/lsp_client.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "channel.hpp"
#include "file_uri.hpp"
#include "logging.hpp"
#include "lsp_frame.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

using Outcome = Result<Json>;

/// clangd escapes other characters than we do.
std::string normalize_cpp_file_uri(const std::string& uri) {
  const auto path = path_from_file_url(uri);
  return path ? file_url_from_path(*path).value_or(uri) : uri;
}

std::string_view cpp_language_id(const Path& file) {
  return text::to_ascii_lower(file.extension().native()) == ".c" ? "c" : "cpp";
}

Json message_of(std::string method, Json params) {
  return {{"jsonrpc", "2.0"}, {"method", std::move(method)}, {"params", std::move(params)}};
}

Outcome outcome_of(const Json& response) {
  if (!response.contains("error")) return Outcome(tl::in_place, member(response, "result"));
  const auto& error = member(response, "error");
  return tl::unexpected(text_member(error, "message").value_or(to_compact(error)));
}

std::string describe(const FrameError& error) {
  if (error.kind == FrameError::Kind::Closed) return "C++ language server connection closed";
  if (error.kind == FrameError::Kind::Header) {
    return fmt::format("Failed reading from C++ language server: {}", error.cause);
  }
  return fmt::format("Failed reading C++ language server message body: {}", error.cause);
}

Task<Result<>> write_frame(PipeWriter& pipe, std::string body, Deadline deadline) {
  if (const auto written = co_await pipe.write(frame_header(body), deadline); !written) {
    co_return fail("Failed to write LSP message header: {}", written.error());
  }
  if (const auto written = co_await pipe.write(std::move(body), deadline); !written) {
    co_return fail("Failed to write LSP message body: {}", written.error());
  }
  co_return Result<>();
}

}  // namespace

Result<std::string> to_file_uri(const Path& path) {
  if (auto uri = file_url_from_path(path)) return std::move(*uri);
  return fail("Failed to convert path to file URI: {}", path);
}

/// Who waits for which of the server's messages.
class CppLspClient::Waiters {
public:
  std::pair<std::uint64_t, Receiver<Outcome>> await_response() {
    const auto id = next_id_++;
    return {id, add(pending_, id)};
  }

  void forget_request(std::uint64_t id) { pending_.erase(id); }

  Receiver<Outcome> await_diagnostics(const std::string& uri) {
    return add(diagnostics_waiters_, uri);
  }

  void close_document(const std::string& uri) {
    diagnostics_waiters_.erase(uri);
    closed_documents_.insert(uri);
  }

  /// A message that nobody waits for is dropped.
  void deliver(const Json& message) {
    if (const auto& id = member(message, "id"); id.is_number_unsigned()) {
      // The server numbers its own requests, so their ids mean nothing to us.
      if (message.contains("method")) return;
      const auto waiter = pending_.extract(id.get<std::uint64_t>());
      if (waiter) waiter.mapped().send(outcome_of(message));
    } else if (text_member(message, "method") == "textDocument/publishDiagnostics") {
      deliver_diagnostics(member(message, "params"));
    }
  }

  /// Fails those who wait now, and those who come later.
  void end(const std::string& reason) {
    end_ = reason;
    for (const auto& [id, waiter] : std::exchange(pending_, {})) waiter.send(fail("{}", reason));
    for (const auto& [uri, waiter] : std::exchange(diagnostics_waiters_, {})) {
      waiter.send(fail("{}", reason));
    }
  }

  [[nodiscard]] bool has_ended() const { return end_.has_value(); }

private:
  template <class Key>
  Receiver<Outcome> add(std::map<Key, Sender<Outcome>>& table, const Key& key) {
    auto [sender, receiver] = make_channel<Outcome>();
    if (end_) {
      sender.send(fail("{}", *end_));
    } else {
      table.insert_or_assign(key, std::move(sender));
    }
    return std::move(receiver);
  }

  void deliver_diagnostics(const Json& params) {
    const auto spelled = text_member(params, "uri");
    if (!spelled || !params.contains("diagnostics")) return;
    const auto uri = normalize_cpp_file_uri(*spelled);
    const auto& list = member(params, "diagnostics");

    // clangd answers a close with an empty list, which may arrive after the file was opened
    // again. Unlike the answer to an open, it has no version.
    const bool versioned = !member(params, "version").is_null();
    if (list.empty() && !versioned && !omits_versions_ && closed_documents_.contains(uri)) return;

    if (const auto waiter = diagnostics_waiters_.extract(uri)) {
      omits_versions_ = !versioned;
      waiter.mapped().send(Outcome(tl::in_place, list));
    }
  }

  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Sender<Outcome>> pending_;
  std::map<std::string, Sender<Outcome>> diagnostics_waiters_;
  std::set<std::string> closed_documents_;
  /// The protocol lets a server leave the version out, and this one did when it answered an open.
  bool omits_versions_ = false;
  std::optional<std::string> end_;  ///< Why the server's output ended.
};

CppLspClient::CppLspClient(PipeWriter input, PipeReader output)
    : writer_(std::move(input)), waiters_(std::make_shared<Monitor<Waiters>>()) {
  spawn(read_messages(std::move(output), waiters_));
}

Task<Result<Json>> CppLspClient::request(std::string method, Json params, Duration limit) {
  const auto deadline = after(limit);
  auto [id, response] = waiters_->update([](Waiters& all) { return all.await_response(); });
  auto message = message_of(method, std::move(params));
  message["id"] = id;

  Outcome outcome = fail("Timed out waiting for {} response", method);
  if (const auto sent = co_await write_message(std::move(message), deadline); !sent) {
    outcome = pass_on(sent);
  } else if (auto received = co_await response.receive(deadline)) {
    outcome = std::move(*received);
  }
  waiters_->update([id](Waiters& all) { all.forget_request(id); });
  co_return outcome;
}

Task<Result<>> CppLspClient::notify(std::string method, Json params, Duration limit) {
  return write_message(message_of(std::move(method), std::move(params)), after(limit));
}

Task<Result<Json>> CppLspClient::diagnose(Path file, Duration limit) {
  const auto uri = to_file_uri(file);
  if (!uri) co_return pass_on(uri);
  auto content = co_await run_blocking([&] { return files::read_text(file); });
  if (!content) co_return fail("Failed to read file {}: {}", file, content.error());

  Json open;
  open["textDocument"] = {{"uri", *uri},
                          {"languageId", cpp_language_id(file)},
                          {"version", 1},
                          {"text", std::move(*content)}};
  const auto deadline = after(limit);
  auto diagnostics = waiters_->update([&](Waiters& all) { return all.await_diagnostics(*uri); });

  Outcome outcome = fail("Timed out waiting for diagnostics: {}", file);
  const auto opened = co_await notify("textDocument/didOpen", std::move(open), limit);
  if (!opened) {
    outcome = pass_on(opened);
  } else if (auto received = co_await diagnostics.receive(deadline)) {
    outcome = std::move(*received);
  }
  if (outcome) {
    log::info("Received C++ diagnostics for {} ({} entries)", *uri,
              outcome->is_array() ? outcome->size() : 0);
  }
  waiters_->update([&](Waiters& all) { all.close_document(*uri); });
  if (opened) co_await notify("textDocument/didClose", {{"textDocument", {{"uri", *uri}}}});
  co_return outcome;
}

void CppLspClient::close_input() {
  writer_.update([](std::optional<PipeWriter>& pipe) {
    if (pipe) pipe->close();
  });
}

bool CppLspClient::has_ended() const {
  return waiters_->read([](const Waiters& all) { return all.has_ended(); });
}

Task<Result<>> CppLspClient::write_message(Json message, Deadline deadline) {
  auto body = to_compact(message);
  std::optional<PipeWriter> pipe;
  const auto take = [&pipe](std::optional<PipeWriter>& slot) {
    pipe.swap(slot);
    return pipe.has_value();
  };
  if (!co_await writer_.wait_until(take, deadline)) {
    co_return fail("Failed to write LSP message header: {}", os_failure(ETIMEDOUT).value());
  }
  auto written = co_await write_frame(*pipe, std::move(body), deadline);
  // Whatever followed half a frame would be read as its rest.
  if (!written) pipe->close();
  writer_.update([&pipe](std::optional<PipeWriter>& slot) { slot.swap(pipe); });
  co_return written;
}

Task<> CppLspClient::read_messages(PipeReader output, std::shared_ptr<Monitor<Waiters>> waiters) {
  for (;;) {
    const auto body = co_await read_frame(output);
    if (!body) {
      waiters->update([&](Waiters& all) { all.end(describe(body.error())); });
      co_return;
    }
    if (!text::is_utf8(*body)) {
      log::error("Failed to decode C++ LSP message: {}", invalid_utf8().value());
    } else if (const auto message = parse_json(*body)) {
      waiters->update([&](Waiters& all) { all.deliver(*message); });
    } else {
      log::error("Failed to parse C++ LSP JSON message: {}", message.error());
    }
  }
}

}  // namespace sidlow
