/*
 * Checks the locks, channels and joins that tasks use to work together. Many tasks are spawned at
 * once and report over a channel, and a counter that loses updates under overlap shows whether a
 * lock kept them apart.
 */
#include "task.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

#include "channel.hpp"
#include "locks.hpp"

namespace sidlow {
namespace {

using namespace std::chrono_literals;

/// Runs `count` tasks, each on a strand of its own, and waits for them.
void run_many(int count, const std::function<Task<>()>& make) {
  auto [sender, receiver] = make_channel<bool>();
  for (int i = 0; i < count; ++i) {
    // Each task reports through its own copy of the sender: true when it ended without an
    // exception.
    spawn(make(), [done = sender](const std::exception_ptr& error) { done.send(!error); });
  }
  for (int i = 0; i < count; ++i) EXPECT_EQ(block_on(receiver.receive()), true);
}

/// Loses counts unless it is alone, as it gives way between reading and writing.
Task<> count_up(int& counter) {
  // Two tasks that overlap here could both read 5 and both write 6, losing a count.
  const int seen = counter;
  co_await sleep_for(0ms);
  counter = seen + 1;
}

TEST(Locks, AMutexAdmitsOneTaskAtATime) {
  AsyncMutex<int> mutex;
  // The guard is a temporary of the whole expression, so the lock is held until count_up has
  // finished.
  run_many(100, [&]() -> Task<> { co_await count_up(*co_await mutex.lock()); });
  EXPECT_EQ(*block_on(mutex.lock()), 100);
}

TEST(Locks, ReadersShareAndAWriterIsAlone) {
  AsyncRwLock<int> lock;
  run_many(100, [&]() -> Task<> {
    co_await count_up(*co_await lock.write());
    const auto first = co_await lock.read();
    const int seen = *first;
    co_await sleep_for(0ms);
    // The copy reads while `first` is still held, so readers must share. An equal value shows that
    // no writer came between.
    EXPECT_EQ(co_await lock.copy(), seen);
  });
  EXPECT_EQ(block_on(lock.copy()), 100);
}

TEST(Channel, DeliversInOrderAndClosesWithItsLastSender) {
  auto [first, receiver] = make_channel<int>();
  std::optional second = first;
  first.send(1);
  {
    const auto dropped = std::move(first);
  }
  EXPECT_EQ(block_on(receiver.receive()), 1);
  // The second sender is still alive, so the empty channel times out instead of closing.
  EXPECT_EQ(block_on(receiver.receive(after(1ms))), tl::unexpected(ReceiveError::TimedOut));

  second->send(2);
  second->send(3);
  second.reset();
  // Values sent before the last sender went are delivered first; only then does the channel report
  // that it is closed.
  EXPECT_EQ(block_on(receiver.receive()), 2);
  EXPECT_EQ(block_on(receiver.receive()), 3);
  EXPECT_EQ(block_on(receiver.receive()), tl::unexpected(ReceiveError::Closed));
}

TEST(Tasks, BlockingJobsOutnumberTheWorkers) {
  constexpr int jobs = 40;
  // No job can end until all 40 run at once, so a smaller fixed set of threads would hang here.
  std::latch all_running(jobs);
  run_many(jobs, [&] { return run_blocking([&] { all_running.arrive_and_wait(); }); });
}

TEST(Tasks, AnExceptionReachesTheAwaiterOnceAllHaveEnded) {
  int counter = 0;
  auto thrower = run_blocking([] { throw std::logic_error("fault"); });
  EXPECT_THROW(block_on(join(std::move(thrower), count_up(counter))), std::logic_error);
  // The thrower does not wait for anything, yet the count is complete: join let the other task end
  // before it rethrew.
  EXPECT_EQ(counter, 1);
}

}  // namespace
}  // namespace sidlow
