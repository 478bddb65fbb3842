#include "task.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "logging.hpp"
#include "monitor.hpp"

namespace sidlow {
namespace {

/// Room for the deepest JSON value that the readers accept; macOS would give only 512 kB.
constexpr std::size_t stack_size = std::size_t{16} << 20;
constexpr unsigned max_blocking_threads = 64;

class Pool {
public:
  asio::io_context& context() { return context_; }

  /// The new thread blocks every signal: they are the host's, and a write to a closed pipe must
  /// fail rather than end the process.
  void add_thread() {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);

    pthread_t thread{};
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int error = pthread_create(&thread, &attributes, &Pool::run, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);

    if (error == 0) {
      ++threads_;
    } else if (threads_ == 0) {
      throw std::system_error(error, std::generic_category(), "cannot start a thread");
    }
  }

  [[nodiscard]] unsigned threads() const { return threads_; }

private:
  static void* run(void* pool) {
    for (;;) {
      try {
        static_cast<Pool*>(pool)->context_.run();
      } catch (...) {
        log_exception(std::current_exception());
      }
    }
  }

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_{context_.get_executor()};
  std::atomic<unsigned> threads_ = 0;
};

Pool& workers() {
  static auto& pool = *new Pool;
  return pool;
}

/// Grows by a thread whenever all of its threads are busy.
void post_blocking(std::function<void()> job) {
  static auto& pool = *new Pool;
  static std::atomic<unsigned> jobs = 0;
  if (pool.threads() < std::min(++jobs, max_blocking_threads)) pool.add_thread();
  asio::post(pool.context(), [job = std::move(job)] {
    job();
    --jobs;
  });
}

/// Node unloads an addon with the last worker thread that uses it; our threads need their code.
void stay_loaded() {
  Dl_info library{};
  if (dladdr(reinterpret_cast<void*>(&start_runtime), &library) != 0) {
    dlopen(library.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
}

/// Counts down the things that a task waits for, and keeps the first exception among them.
class Latch {
public:
  explicit Latch(std::size_t count) : state_(State{count, nullptr}) {}

  void arrive(std::exception_ptr error) {
    state_.update([&](State& state) {
      --state.pending;
      if (!state.error) state.error = std::move(error);
    });
  }

  Task<> wait() {
    co_await state_.wait_until([](const State& state) { return state.pending == 0; });
    const auto error = state_.read([](const State& state) { return state.error; });
    if (error) std::rethrow_exception(error);
  }

private:
  struct State {
    std::size_t pending;
    std::exception_ptr error;
  };
  Monitor<State> state_;
};

/// Asio's own completion handler would come a trip through the queue later, on another thread.
Task<> run_and_report(Task<> task, std::function<void(std::exception_ptr)> done) {
  std::exception_ptr error;
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done(std::move(error));
}

}  // namespace

void log_exception(const std::exception_ptr& error) noexcept {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    log::error("A task ended abnormally: {}", exception.what());
  } catch (...) {
    log::error("A task ended abnormally");
  }
}

void start_runtime() {
  static std::once_flag once;
  std::call_once(once, [] {
    stay_loaded();
    tzset();  // Reads the environment, which the workers must not do.
    const auto count = std::max(2U, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) workers().add_thread();
  });
}

asio::any_io_executor io_executor() {
  return workers().context().get_executor();
}

void spawn(Task<> task, std::function<void(std::exception_ptr)> done) {
  asio::co_spawn(asio::make_strand(workers().context()),
                 run_and_report(std::move(task), std::move(done)), log_exception);
}

void spawn(Task<> task) {
  spawn(std::move(task), log_exception);
}

void block_on(Task<> task) {
  const auto outcome = std::make_shared<std::promise<std::exception_ptr>>();
  spawn(std::move(task), [outcome](const std::exception_ptr& error) { outcome->set_value(error); });
  if (const auto error = outcome->get_future().get()) std::rethrow_exception(error);
}

Task<> sleep_for(Duration duration) {
  asio::steady_timer timer(io_executor(), duration);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<> detail::join(std::vector<Task<>> tasks) {
  const auto strand = co_await asio::this_coro::executor;
  const auto latch = std::make_shared<Latch>(tasks.size());
  for (auto& task : tasks) {
    asio::co_spawn(strand, std::move(task),
                   [latch](std::exception_ptr error) { latch->arrive(std::move(error)); });
  }
  co_await latch->wait();
}

Task<> detail::run_blocking(std::function<void()> job) {
  const auto latch = std::make_shared<Latch>(1);
  post_blocking([&job, latch] {
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    latch->arrive(std::move(error));
  });
  co_await latch->wait();
}

}  // namespace sidlow
