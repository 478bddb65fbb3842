/*
 * Checks that connecting to a silent server ends at the deadline.
 */
#include "websocket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "loopback.hpp"

namespace sidlow {
namespace {

TEST(WebSocket, GivesUpOnAServerThatNeverAnswersTheHandshake) {
  const auto server = bind_free_port().value();
  // The kernel completes TCP connections for a listening socket without an accept, so only the
  // handshake's reply is missing.
  ASSERT_EQ(listen(server.get(), 1), 0);

  const auto deadline = after(std::chrono::milliseconds(50));
  const auto socket = block_on(WebSocket::connect(local_port(server).value(), deadline));
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().kind, WebSocketError::Kind::TimedOut);
}

}  // namespace
}  // namespace sidlow
