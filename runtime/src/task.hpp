// Tasks, and the two pools of threads that run them.
//
// Every task runs on a strand of its own: its steps never overlap, though they may move between
// threads. There is no cancellation; whatever can wait for long takes a deadline instead.
// A coroutine takes its arguments by value, unless its caller awaits it at once.
//
// The pools live until the process ends and are never joined, so they cannot hold up its exit.

#pragma once

// Asio's coroutine header relies on this one without including it.
#include <utility>
//
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "clock.hpp"

namespace sidlow {

namespace asio = boost::asio;

template <class T = void>
using Task = asio::awaitable<T>;

/// Starts the worker threads, once. Call it on the host's thread before anything else here.
void start_runtime();

/// The executor on which sockets and pipes are made. One task at a time may use such an object.
[[nodiscard]] asio::any_io_executor io_executor();

/// Starts a task in the background. `done` gets the exception that ended it, if one did.
void spawn(Task<> task, std::function<void(std::exception_ptr)> done);

/// Starts a task in the background. An exception that ends it is logged.
void spawn(Task<> task);

void log_exception(const std::exception_ptr& error) noexcept;

Task<> sleep_for(Duration duration);

namespace detail {
Task<> join(std::vector<Task<>> tasks);
Task<> run_blocking(std::function<void()> job);

template <class T>
Task<> store(Task<T> task, std::optional<T>& slot) {
  slot.emplace(co_await std::move(task));
}
}  // namespace detail

/// Runs tasks side by side on the caller's strand, so they may share state without a lock, and
/// waits for all of them.
template <class... Tasks>
Task<> join(Tasks... tasks) {
  std::vector<Task<>> list;
  (list.push_back(std::move(tasks)), ...);
  return detail::join(std::move(list));
}

/// Runs `job` on the blocking pool, for work on files that may take long.
template <class Job, class T = std::invoke_result_t<Job&>>
Task<T> run_blocking(Job job) {
  if constexpr (std::is_void_v<T>) {
    co_await detail::run_blocking(std::ref(job));
  } else {
    std::optional<T> result;
    co_await detail::run_blocking([&] { result.emplace(job()); });
    co_return std::move(result).value();
  }
}

/// Runs a task to its end and blocks the calling thread meanwhile. Never call it on a worker.
void block_on(Task<> task);

template <class T>
T block_on(Task<T> task) {
  std::optional<T> result;
  block_on(detail::store(std::move(task), result));
  return std::move(result).value();
}

}  // namespace sidlow
