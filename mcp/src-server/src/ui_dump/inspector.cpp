#include "ui_dump/inspector.hpp"

#include "json.hpp"
#include "logging.hpp"
#include "loopback.hpp"
#include "ui_dump/process_id.hpp"
#include "websocket.hpp"

namespace sidlow {
namespace {

using namespace std::chrono_literals;

/// A new forward and a new connection each get this long before they are used.
constexpr Duration settling_pause = 1s;
constexpr int connection_attempts = 5;
constexpr Duration handshake_limit = 3s;
constexpr Duration pause_after_refusal = 500ms;
constexpr Duration message_limit = 10s;

/// The port is free again on return, for the connector to take.
ServerResult<std::uint16_t> find_free_port() {
  const auto socket = bind_free_port();
  if (!socket) return fail("Failed to bind to random port: {}", socket.error());
  const auto port = local_port(*socket);
  if (!port) return fail("Failed to get local addr: {}", port.error());
  return *port;
}

Task<ServerResult<WebSocket>> connect(std::uint16_t port) {
  for (int attempt = 0; attempt < connection_attempts; ++attempt) {
    auto socket = co_await WebSocket::connect(port, after(handshake_limit));
    if (socket) co_return std::move(*socket);
    log::warn("WebSocket connection failed, retrying: {}", socket.error().reason);
    co_await sleep_for(pause_after_refusal);
  }
  co_return fail("Failed to connect to WebSocket");
}

ServerError describe(const WebSocketError& error) {
  using Kind = WebSocketError::Kind;
  if (error.kind == Kind::Closed) return {"WebSocket closed"};
  if (error.kind == Kind::Ended) return {"Stream ended without root message"};
  if (error.kind == Kind::TimedOut) return {"Timeout waiting for UI dump"};
  return fmt::format("WebSocket error: {}", error.reason);
}

/// None for any other message than the tree.
std::optional<std::string> format_tree(std::string_view message) {
  const auto value = parse_json(message);
  if (!value || member(*value, "type") != "root") return std::nullopt;
  return to_pretty(*value);
}

Task<ServerResult<std::string>> wait_for_root_message(WebSocket& socket, Deadline deadline) {
  for (;;) {
    const auto message = co_await socket.receive_text(deadline);
    if (!message) co_return tl::unexpected(describe(message.error()));
    // A tree may be many megabytes.
    auto tree = co_await run_blocking([&] { return format_tree(*message); });
    if (tree) co_return std::move(*tree);
  }
}

}  // namespace

Task<ServerResult<std::string>> dump_full_ui_tree(UiTarget target, std::string bundle_name) {
  const auto pid = co_await find_process_id(target, bundle_name);
  if (!pid) co_return pid;
  const auto port = find_free_port();
  if (!port) co_return pass_on(port);

  const auto local = fmt::format("tcp:{}", *port);
  const auto remote = fmt::format("quv:{}@{}", *pid, bundle_name);
  co_await run_xabo_for_dump(target, {"fport", "rm", local});
  const auto forwarded = co_await run_xabo_for_dump(target, {"fport", local, remote});
  if (!forwarded) co_return forwarded;
  co_await sleep_for(settling_pause);

  log::info("Connecting to WebSocket: ws://localhost:{}/ with pid: {} and bundle: {}", *port, *pid,
            bundle_name);
  auto socket = co_await connect(*port);
  if (!socket) co_return pass_on(socket);
  co_await sleep_for(settling_pause);
  for (const auto* const type : {"connected", "tree"}) {
    const auto sent =
        co_await socket->send_text(fmt::format(R"({{"type":"{}"}})", type), after(message_limit));
    if (!sent) co_return fail("Failed to send {} msg: {}", type, sent.error().reason);
  }

  auto tree = co_await wait_for_root_message(*socket, after(message_limit));
  if (tree) co_await run_xabo_for_dump(target, {"fport", "rm", local});
  co_return tree;
}

}  // namespace sidlow
