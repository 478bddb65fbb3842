// State that any thread may change and that tasks can wait on. The locks, the channels and the
// exit of a child process are all built on it.

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "task.hpp"

namespace sidlow {

namespace detail {

class MonitorBase {
protected:
  Task<bool> wait(std::function<bool()> ready, Deadline deadline);

  /// The caller holds `mutex()`.
  void wake_all();

  std::mutex& mutex() const { return mutex_; }

private:
  struct Sleeper;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace detail

/// The functions that it is given run under a blocking lock: they must be short and never wait.
template <class State>
class Monitor : detail::MonitorBase {
public:
  Monitor() = default;
  explicit Monitor(State state) : state_(std::move(state)) {}

  template <class Function>
  auto read(Function function) const {
    const std::lock_guard lock(mutex());
    return function(state_);
  }

  /// Changes the state, and lets the waiting tasks look at it again.
  template <class Function>
  auto update(Function function) {
    const std::lock_guard lock(mutex());
    wake_all();
    return function(state_);
  }

  /// Waits until `ready` says yes, which may claim what it waited for in the same step.
  /// False when the deadline came first.
  template <class Predicate>
  Task<bool> wait_until(Predicate ready, Deadline deadline = never) {
    return wait([this, ready = std::move(ready)]() mutable { return ready(state_); }, deadline);
  }

private:
  State state_{};
};

}  // namespace sidlow
