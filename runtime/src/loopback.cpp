/*
 * Makes close-on-exec TCP sockets, binds one to the IPv4 loopback address, and asks the system
 * which port it got.
 */
#include "loopback.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace sidlow {

IoResult<Descriptor> open_tcp_socket(int family) {
#ifdef __APPLE__
  Descriptor socket(::socket(family, SOCK_STREAM, 0));
  if (!socket) return os_failure(errno);
  fcntl(socket.get(), F_SETFD, FD_CLOEXEC);
  const int on = 1;
  // A write to a connection that the peer has closed then fails with EPIPE instead of raising
  // SIGPIPE.
  setsockopt(socket.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#else
  Descriptor socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return os_failure(errno);
#endif
  return socket;
}

IoResult<Descriptor> bind_free_port() {
  auto socket = open_tcp_socket(AF_INET);
  if (!socket) return socket;
  // The zeroed `sin_port` is what makes bind pick a free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(socket->get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return os_failure(errno);
  }
  return socket;
}

IoResult<std::uint16_t> local_port(const Descriptor& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return os_failure(errno);
  }
  // The port arrives in network byte order: 8080 is stored as the bytes 1F 90.
  return ntohs(address.sin_port);
}

}  // namespace sidlow
