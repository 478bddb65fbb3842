// TCP sockets for talking to this machine, which no child inherits. Any thread may call these.

#pragma once

#include <cstdint>

#include "descriptor.hpp"
#include "result.hpp"

namespace sidlow {

/// `family` is AF_INET or AF_INET6. Asio's own sockets are not close-on-exec.
[[nodiscard]] IoResult<Descriptor> open_tcp_socket(int family);

/// A socket on 127.0.0.1, at a port that the system chooses.
[[nodiscard]] IoResult<Descriptor> bind_free_port();

/// The port of a socket that `bind_free_port` made.
[[nodiscard]] IoResult<std::uint16_t> local_port(const Descriptor& socket);

}  // namespace sidlow
