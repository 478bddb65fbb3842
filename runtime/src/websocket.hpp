// A WebSocket client for a server on this machine. One task at a time may use it, and none after
// a failure. It ends a connection by dropping it, without a closing handshake.

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "result.hpp"
#include "task.hpp"

namespace sidlow {

struct WebSocketError {
  enum class Kind : std::uint8_t {
    Closed,  ///< The peer sent a close message.
    Ended,   ///< The stream ended without one.
    TimedOut,
    Failed,
  };

  Kind kind;
  std::string reason;
};

template <class T = void>
using WebSocketResult = tl::expected<T, WebSocketError>;

class WebSocket {
public:
  /// Connects to ws://localhost:`port`/, over IPv4 or else IPv6.
  static Task<WebSocketResult<WebSocket>> connect(std::uint16_t port, Deadline deadline);

  Task<WebSocketResult<>> send_text(std::string text, Deadline deadline);

  /// The next text message. Pings are answered and binary messages skipped meanwhile.
  Task<WebSocketResult<std::string>> receive_text(Deadline deadline);

private:
  class Link;

  explicit WebSocket(std::shared_ptr<Link> link) : link_(std::move(link)) {}

  std::shared_ptr<Link> link_;
};

}  // namespace sidlow
