#include "monitor.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace sidlow::detail {

/// A waiting task sleeps on a timer of its own strand. Waking it is posted to that strand, so it
/// cannot overtake the task on its way from the last look at the state into the sleep.
struct MonitorBase::Sleeper {
  asio::steady_timer timer;
};

Task<bool> MonitorBase::wait(std::function<bool()> ready, Deadline deadline) {
  const auto strand = co_await asio::this_coro::executor;
  std::shared_ptr<Sleeper> sleeper;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      std::erase(sleepers_, sleeper);
      if (ready()) co_return true;
      if (Clock::now() >= deadline) co_return false;
      sleeper = std::make_shared<Sleeper>(Sleeper{asio::steady_timer(strand, deadline)});
      sleepers_.push_back(sleeper);
    }
    boost::system::error_code woken;
    co_await sleeper->timer.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  }
}

void MonitorBase::wake_all() {
  for (const auto& sleeper : sleepers_) {
    asio::post(sleeper->timer.get_executor(), [sleeper] { sleeper->timer.cancel(); });
  }
  sleepers_.clear();
}

}  // namespace sidlow::detail
