/*
 * Exercises the runtime's worker, blocking and long-work threads, then the one-shot channel, the
 * cancellation token and the guarded value beneath them. Tasks report only through their
 * receivers, so the tests judge them by the value or RecvError a wait returns. Where one task is
 * held back on purpose, a latch stalls it and the waits have deadlines, so a starved pool shows as
 * a failed expectation. Such a latch has to be released before the Runtime is destroyed, because
 * its destructor joins every thread.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <vector>

#include "runtime/cancellation.h"
#include "runtime/guarded.h"
#include "runtime/oneshot.h"

namespace runtime {
namespace {

using namespace std::chrono_literals;

// Linux lists one entry per live thread of the process in this directory, so the test depends on
// /proc.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TEST(RuntimeTest, TaskResultReachesReceiverAndThrowingTaskClosesIt) {
  Runtime rt;
  EXPECT_EQ(rt.spawn([] { return 41 + 1; }).wait().value, 42);
  EXPECT_EQ(rt.spawn_blocking([] {}).wait().value, true);

  auto failed = rt.spawn([]() -> int { throw std::runtime_error("boom"); }).wait();
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error, RecvError::kClosed);
}

TEST(RuntimeTest, SingleWorkerRunsTasksInSubmissionOrder) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  std::vector<int> order;  // touched only by the one worker
  std::vector<OneShotReceiver<bool>> done;
  for (int i = 0; i < 20; ++i) done.push_back(rt.spawn([&order, i] { order.push_back(i); }));
  // Each successful wait locks the mutex under which the worker sent its result, so the worker's
  // writes to order are visible below without another lock.
  for (auto& receiver : done) ASSERT_TRUE(receiver.wait());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(RuntimeTest, BusyBlockingPoolDoesNotStallWorkers) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  std::latch release(1);
  auto blocked = rt.spawn_blocking([&] { release.wait(); });
  // EXPECT, not ASSERT: returning early would skip count_down(), and the destructor of rt would
  // wait forever for the parked task.
  EXPECT_TRUE(rt.spawn([] { return 1; }).wait_for(5s));
  release.count_down();
  EXPECT_TRUE(blocked.wait_for(5s));
}

TEST(RuntimeTest, StalledLongWorkHoldsNoPoolThreadAndNoOtherLongWork) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  std::latch release(1);
  std::vector<OneShotReceiver<bool>> stalled;
  // Eight stalled jobs outnumber the two pool threads, so if long work borrowed from either pool,
  // the short tasks below would time out.
  for (int i = 0; i < 8; ++i) stalled.push_back(rt.spawn_long([&] { release.wait(); }));
  EXPECT_EQ(rt.spawn([] { return 1; }).wait_for(5s).value, 1);
  EXPECT_EQ(rt.spawn_blocking([] { return 2; }).wait_for(5s).value, 2);
  EXPECT_EQ(rt.spawn_long([] { return 3; }).wait_for(5s).value, 3);
  release.count_down();
  for (auto& receiver : stalled) EXPECT_TRUE(receiver.wait_for(5s));

  auto failed = rt.spawn_long([]() -> int { throw std::runtime_error("boom"); }).wait_for(5s);
  EXPECT_EQ(failed.error, RecvError::kClosed);
}

TEST(RuntimeTest, ShutdownJoinsEveryThreadAndDropsLaterTasks) {
  const std::size_t before = thread_count();
  std::atomic<int> finished = 0;
  {
    Runtime rt({.workers = 3, .blocking_threads = 2});
    for (int i = 0; i < 10; ++i) {
      // The receiver is discarded, but the task still runs: the sender keeps the channel state
      // alive.
      rt.spawn([&] {
        std::this_thread::sleep_for(5ms);
        ++finished;
      });
      rt.spawn_long([&] {
        std::this_thread::sleep_for(5ms);
        ++finished;
      });
    }
    rt.shutdown();
    // 10 pool tasks + 10 long jobs = 20.
    EXPECT_EQ(finished.load(), 20);  // queued and long work ran before the runtime stopped
    auto late = rt.spawn([] { return 1; }).wait_for(1s);
    EXPECT_FALSE(late);
    EXPECT_EQ(late.error, RecvError::kClosed);
    EXPECT_EQ(rt.spawn_long([] { return 1; }).wait_for(1s).error, RecvError::kClosed);
  }
  EXPECT_EQ(thread_count(), before);
}

TEST(OneShotTest, ReceiveEndsWithValueTimeoutCancellationOrClosedSender) {
  {
    auto [tx, rx] = make_oneshot<int>();
    EXPECT_TRUE(tx.send(7));
    EXPECT_FALSE(tx.send(8));
    // A zero timeout still yields the value, because the wait checks its condition before giving
    // up on the deadline.
    EXPECT_EQ(rx.wait_for(0s).value, 7);
    EXPECT_EQ(rx.wait_for(0s).error, RecvError::kClosed);  // taken once
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    auto start = std::chrono::steady_clock::now();
    // tx stays in scope unsent, so the channel is open and only the deadline can end this wait.
    auto result = rx.wait_for(30ms);
    EXPECT_EQ(result.error, RecvError::kTimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  }
  {
    auto [tx, rx] = make_oneshot<int>();
    { auto dropped = std::move(tx); }
    EXPECT_EQ(rx.wait().error, RecvError::kClosed);
  }
  {
    // A token that fired before the wait must not deadlock the callback registration.
    auto [tx, rx] = make_oneshot<int>();
    CancellationToken token;
    token.cancel();
    EXPECT_EQ(rx.wait(token.stop_token()).error, RecvError::kCancelled);
  }
}

TEST(OneShotTest, CancellationFromAnotherThreadWakesTheWaiterPromptly) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  auto [tx, rx] = make_oneshot<int>();
  CancellationToken token;
  rt.spawn([token] {
    std::this_thread::sleep_for(20ms);
    token.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto result = rx.wait_for(10s, token.stop_token());
  EXPECT_EQ(result.error, RecvError::kCancelled);
  // The 5s bound lies well above the 20ms delay and below the 10s deadline, which tells a real
  // wake-up from a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(CancellationTokenTest, CopiesShareOneStateAndCallbacksRunOnce) {
  CancellationToken token;
  CancellationToken copy = token;
  int calls = 0;
  // The callback runs inside cancel() on this same thread, so a plain int is enough.
  std::stop_callback callback(copy.stop_token(), [&] { ++calls; });
  EXPECT_FALSE(copy.is_cancelled());
  token.cancel();
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(CancellationToken().is_cancelled());  // a new token is a new state
}

TEST(GuardedTest, ExceptionWhileHeldPoisonsForGood) {
  Guarded<std::vector<int>> guarded;
  {
    auto guard = guarded.lock();
    ASSERT_TRUE(guard);
    (*guard)->push_back(1);
  }
  // The guard's scope has to end first: is_poisoned() locks the same non-recursive mutex.
  EXPECT_FALSE(guarded.is_poisoned());

  try {
    auto guard = guarded.lock();
    (*guard)->push_back(2);
    // The guard was taken with 0 exceptions in flight and is destroyed with 1; 1 > 0 sets the
    // mark.
    throw std::runtime_error("half-done update");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(guarded.is_poisoned());
  EXPECT_FALSE(guarded.lock());
  EXPECT_FALSE(guarded.lock());
}

TEST(GuardedTest, LockTakenDuringAnUnrelatedUnwindDoesNotPoison) {
  Guarded<int> guarded(0);
  struct LocksInDestructor {
    Guarded<int>* target;
    ~LocksInDestructor() {
      // Here the guard is taken and released with 1 exception already in flight; 1 > 1 is false,
      // so no mark is set.
      auto guard = target->lock();
      if (guard) ++**guard;
    }
  };
  try {
    LocksInDestructor locker{&guarded};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(guarded.is_poisoned());
  EXPECT_EQ(**guarded.lock(), 1);
}

}  // namespace
}  // namespace runtime
