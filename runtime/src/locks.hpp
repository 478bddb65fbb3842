// Locks that a task may hold while it waits. Each guards the value inside it, and must outlive
// the guards that it hands out.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "monitor.hpp"

namespace sidlow {

/// Access to a locked value. Destroying or resetting it releases the lock.
template <class T>
using Guard = std::unique_ptr<T, std::function<void(T*)>>;

/// Tasks get the lock in the order in which they asked for it.
template <class T = std::monostate>
class AsyncMutex {
public:
  AsyncMutex() = default;
  explicit AsyncMutex(T value) : value_(std::move(value)) {}

  Task<Guard<T>> lock() {
    const auto ticket = queue_.update([](Queue& queue) { return queue.next++; });
    co_await queue_.wait_until([ticket](const Queue& queue) { return queue.served == ticket; });
    co_return Guard<T>(&value_,
                       [this](T*) { queue_.update([](Queue& queue) { ++queue.served; }); });
  }

private:
  struct Queue {
    std::uint64_t next = 0;
    std::uint64_t served = 0;
  };

  Monitor<Queue> queue_;
  T value_{};
};

/// A writer that waits does not hold up readers, so a task may take several read holds at once.
template <class T>
class AsyncRwLock {
public:
  explicit AsyncRwLock(T value = {}) : value_(std::move(value)) {}

  Task<Guard<const T>> read() {
    co_await holders_.wait_until([](int& holders) {
      if (holders == writer) return false;
      ++holders;
      return true;
    });
    co_return Guard<const T>(&value_, [this](const T*) { holders_.update([](int& n) { --n; }); });
  }

  Task<Guard<T>> write() {
    co_await holders_.wait_until([](int& holders) {
      if (holders != 0) return false;
      holders = writer;
      return true;
    });
    co_return Guard<T>(&value_, [this](T*) { holders_.update([](int& n) { n = 0; }); });
  }

  /// The value, read under a hold that ends at once.
  Task<T> copy() { co_return *co_await read(); }

private:
  static constexpr int writer = -1;

  Monitor<int> holders_;  ///< The number of readers, or `writer`.
  T value_;
};

}  // namespace sidlow
