// Puts a deadline on a wait for a pipe or a socket.

#pragma once

#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <utility>

#include "task.hpp"

namespace sidlow {

/// While it lives, calls `interrupt` on the waiting task's strand when the deadline passes.
class Watchdog {
public:
  /// Watches nothing.
  Watchdog() = default;

  Watchdog(const asio::any_io_executor& strand, Deadline deadline, std::function<void()> interrupt)
      : watch_(std::make_shared<Watch>(Watch{{strand, deadline}, std::move(interrupt)})) {
    watch_->timer.async_wait([weak = std::weak_ptr(watch_)](boost::system::error_code) {
      if (const auto watch = weak.lock()) watch->interrupt();
    });
  }

private:
  struct Watch {
    asio::steady_timer timer;
    std::function<void()> interrupt;
  };
  std::shared_ptr<Watch> watch_;
};

}  // namespace sidlow
