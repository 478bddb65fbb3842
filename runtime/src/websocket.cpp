// The only file that includes Beast, which is slow to compile.

#include "websocket.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "loopback.hpp"
#include "watchdog.hpp"

namespace sidlow {
namespace {

namespace beast = boost::beast;
using asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using Kind = WebSocketError::Kind;

constexpr std::size_t max_message_size = std::size_t{256} << 20;
constexpr std::size_t read_size = 65536;

WebSocketError timed_out() {
  return {Kind::TimedOut, "timed out"};
}

/// A type of its own, so that Beast finds the `async_teardown` below.
struct Socket : tcp::socket {
  using tcp::socket::basic_stream_socket;

  void drop() {
    ErrorCode ignored;
    static_cast<void>(close(ignored));
  }
};

/// After a bad frame Beast would wait for the peer to hang up, which it may never do.
template <class Handler>
void async_teardown(beast::role_type /*role*/, Socket& socket, Handler&& handler) {
  socket.drop();
  asio::post(socket.get_executor(),
             beast::bind_front_handler(std::forward<Handler>(handler), ErrorCode()));
}

Task<ErrorCode> connect_to(Socket& socket, tcp::endpoint server) {
  socket.drop();
  auto descriptor = open_tcp_socket(server.protocol().family());
  if (!descriptor) co_return descriptor.error();
  ErrorCode error;
  if (socket.assign(server.protocol(), descriptor->get(), error)) co_return error;
  descriptor->release();
  co_await socket.async_connect(server, asio::redirect_error(asio::use_awaitable, error));
  co_return error;
}

}  // namespace

class WebSocket::Link {
public:
  Link() {
    stream_.read_message_max(max_message_size);
    stream_.control_callback([this](beast::websocket::frame_type type, beast::string_view) {
      if (type == beast::websocket::frame_type::close) {
        give_up({Kind::Closed, "closed by the peer"});
      }
    });
  }

  auto& stream() { return stream_; }
  [[nodiscard]] bool given_up() const { return verdict_.has_value(); }

  [[nodiscard]] Watchdog watch(const asio::any_io_executor& strand, Deadline deadline) {
    return {strand, deadline, [this] { give_up(timed_out()); }};
  }

  [[nodiscard]] tl::unexpected<WebSocketError> failure(const ErrorCode& error) const {
    const auto kind = error == asio::error::eof ? Kind::Ended : Kind::Failed;
    return tl::unexpected(verdict_.value_or(WebSocketError{kind, error.message()}));
  }

private:
  /// Makes the current operation fail, with `why` in place of its own error.
  void give_up(WebSocketError why) {
    if (!verdict_) verdict_ = std::move(why);
    stream_.next_layer().drop();
  }

  beast::websocket::stream<Socket, /*deflateSupported=*/false> stream_{io_executor()};
  std::optional<WebSocketError> verdict_;
};

Task<WebSocketResult<WebSocket>> WebSocket::connect(std::uint16_t port, Deadline deadline) {
  const auto link = std::make_shared<Link>();
  const auto watchdog = link->watch(co_await asio::this_coro::executor, deadline);

  // The resolver reads the environment, which only the host's thread may do.
  auto& socket = link->stream().next_layer();
  if (const auto over_v4 = co_await connect_to(socket, {asio::ip::address_v4::loopback(), port})) {
    if (link->given_up()) co_return link->failure(over_v4);
    const auto over_v6 = co_await connect_to(socket, {asio::ip::address_v6::loopback(), port});
    if (over_v6) co_return link->failure(over_v4);
  }

  const auto host = fmt::format("localhost:{}", port);
  ErrorCode error;
  co_await link->stream().async_handshake(host, "/",
                                          asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return link->failure(error);
  co_return WebSocket(link);
}

Task<WebSocketResult<>> WebSocket::send_text(std::string text, Deadline deadline) {
  const auto watchdog = link_->watch(co_await asio::this_coro::executor, deadline);
  ErrorCode error;
  co_await link_->stream().async_write(asio::buffer(text),
                                       asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return link_->failure(error);
  co_return WebSocketResult<>();
}

Task<WebSocketResult<std::string>> WebSocket::receive_text(Deadline deadline) {
  const auto watchdog = link_->watch(co_await asio::this_coro::executor, deadline);
  auto& stream = link_->stream();
  // Piece by piece: the length in a frame's header is only a claim.
  std::string piece(read_size, '\0');
  std::string message;
  for (;;) {
    // A peer that never pauses could otherwise outrun the watchdog.
    if (Clock::now() >= deadline) co_return tl::unexpected(timed_out());
    ErrorCode error;
    const auto count = co_await stream.async_read_some(
        asio::buffer(piece), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return link_->failure(error);
    if (!stream.got_text()) continue;
    message.append(piece, 0, count);
    if (stream.is_message_done()) co_return message;
  }
}

}  // namespace sidlow
