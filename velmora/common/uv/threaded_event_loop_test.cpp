/*
 * Exercises a libuv loop running on its own thread, from its start function to its teardown, using
 * real threads and short sleeps. Tests hold the loop thread in a Gate while they queue work,
 * record order in a Trace, and call Drain before they check results. Plain variables written by
 * tasks are read after a blocking post or a join, which orders the two threads. The shutdown tests
 * cover stopping from the owner, from the loop thread and from both at once.
 */
#include "common/uv/threaded_event_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/uv/weak_task.h"

namespace discord::uv {
namespace {

using namespace std::chrono_literals;

// A gate that holds the loop thread inside one task until the test opens it, so that what is
// posted meanwhile lands in one batch.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    condition_.notify_all();
  }
  void WaitOpen() {
    std::unique_lock lock(mutex_);
    // The limit turns a forgotten Open into a test failure after ten seconds; the loop thread then
    // carries on, so the loop can still be joined.
    ASSERT_TRUE(condition_.wait_for(lock, 10s, [this] { return open_; }));
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

// Appends under a lock, from any thread.
class Trace {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Waits until every task posted so far has run.
void Drain(ThreadedEventLoop& loop) {
  // Tests often declare captured locals after the loop, so those die before its destructor joins.
  // Draining first keeps queued tasks from using them too late.
  loop.PerformBlocking([] {});
}

TEST(ThreadedEventLoopTest, RunsPostedWorkAfterTheStartFunctionOnANamedThread) {
  Trace trace;
  ThreadedEventLoop loop(
      "WebSocketClient",
      [&](uv_loop_t* uvLoop) {
        EXPECT_NE(uvLoop, nullptr);
        // The constructor returns before the start function runs, so this pause lets the post
        // below arrive while "start" is still missing from the trace.
        std::this_thread::sleep_for(20ms);
        trace.Add("start");
      },
      nullptr);
  loop.PerformAsync([&] { trace.Add("task"); });

  std::string threadName;
  bool onLoopThread = false;
  loop.PerformBlocking([&] {
    // Linux thread names hold 15 characters plus the terminator, and "WebSocketClient" is exactly
    // 15, so it fits uncut.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    threadName = name;
    onLoopThread = loop.IsCurrentThread();
  });

  EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"start", "task"}));
  EXPECT_EQ(threadName, "WebSocketClient");
  EXPECT_TRUE(onLoopThread);
  EXPECT_FALSE(loop.IsCurrentThread());
  EXPECT_NE(loop.Loop(), nullptr);
}

TEST(ThreadedEventLoopTest, RunsABatchInPostingOrderAndWhatItPostsInALaterBatch) {
  ThreadedEventLoop loop("order", nullptr, nullptr);
  Trace trace;
  Gate gate;
  loop.PerformAsync([&] { gate.WaitOpen(); });
  loop.PerformAsync([&] { trace.Add("A"); });
  loop.PerformAsync([&] {
    trace.Add("B");
    loop.PerformAsync([&] { trace.Add("D (posted by B)"); });
  });
  loop.PerformAsync([&] { trace.Add("C"); });
  gate.Open();
  Drain(loop);
  // The first Drain may be queued ahead of D, since B posts D only while running. By the time it
  // returns B has run, so the second one lands behind D.
  Drain(loop);

  EXPECT_EQ(trace.Entries(), (std::vector<std::string>{"A", "B", "C", "D (posted by B)"}));
}

TEST(ThreadedEventLoopTest, PerformAsyncOnTheLoopThreadNeverRunsInline) {
  ThreadedEventLoop loop("inline", nullptr, nullptr);
  std::atomic<bool> ran{false};
  // Starts as true so that the test also fails if the blocking lambda never runs.
  bool ranBeforeReturn = true;
  loop.PerformBlocking([&] {
    loop.PerformAsync([&] { ran = true; });
    ranBeforeReturn = ran;
  });
  Drain(loop);

  EXPECT_FALSE(ranBeforeReturn);
  EXPECT_TRUE(ran);
}

TEST(ThreadedEventLoopTest, PerformBlockingReturnsAfterTheWorkAndSeesItsWrites) {
  ThreadedEventLoop loop("blocking", nullptr, nullptr);
  std::vector<int> written;
  for (int i = 0; i < 100; ++i) {
    // The vector has no lock: the blocking call must make each write visible here before it
    // returns.
    loop.PerformBlocking([&] { written.push_back(i); });
    ASSERT_EQ(written.size(), static_cast<size_t>(i + 1));
  }
}

TEST(ThreadedEventLoopTest, ATaskThatThrowsDoesNotStopTheBatch) {
  ThreadedEventLoop loop("throws", nullptr, nullptr);
  Gate gate;
  bool after = false;
  loop.PerformAsync([&] { gate.WaitOpen(); });
  loop.PerformAsync([] { throw std::runtime_error("boom"); });
  loop.PerformAsync([&] { after = true; });
  gate.Open();
  Drain(loop);
  EXPECT_TRUE(after);
}

TEST(WeakTaskTest, PostedBeforeItsOwnerWentAndRunAfterItDoesNothing) {
  ThreadedEventLoop loop("weak", nullptr, nullptr);
  TaskCancellationFlag flag;
  auto owner = std::make_shared<int>(7);
  auto liveOwner = std::make_shared<int>(8);
  Gate gate;
  // Each task adds its own decimal digit, so the sum names those that ran: 100 means only the live
  // owner's task, 111 would mean all three.
  std::atomic<int> runs{0};

  // The owners go on the loop thread, after the posts below and before they run.
  loop.PerformAsync([&] {
    gate.WaitOpen();
    flag.Cancel();
    owner.reset();
  });
  loop.PerformAsync(WeakTask(flag, [&] { runs += 1; }));
  loop.PerformAsync(WeakTask(owner, [&] { runs += 10; }));
  loop.PerformAsync(WeakTask(liveOwner, [&] { runs += 100; }));
  gate.Open();
  Drain(loop);

  EXPECT_EQ(runs.load(), 100);
  EXPECT_EQ(liveOwner.use_count(), 1) << "the weak task holds no reference once it ran";
}

TEST(WeakTaskTest, ACancelledInstrumentedTaskIsStillTimed) {
  std::mutex mutex;
  std::vector<std::string> slowQueue;
  ThreadedEventLoop::CreateOptions options;
  options.name = "metrics";
  options.collectTaskMetrics = true;
  options.slowQueueReport = [&](const char* loopName, const char* taskName, double ms) {
    // Reports arrive on the loop thread, hence the lock shared with the final check.
    std::lock_guard lock(mutex);
    slowQueue.push_back(std::string(loopName) + "/" + taskName);
    EXPECT_GE(ms, TaskStore::kSlowTaskMilliseconds);
  };
  ThreadedEventLoop loop(options);
  TaskCancellationFlag flag;
  bool ran = false;

  loop.PerformAsync(
      [&] {
        // Sleeping 120 ms against a threshold of 100 leaves 20 ms of slack for the next post,
        // whose waiting time starts only when it is wrapped.
        std::this_thread::sleep_for(
            std::chrono::duration<double, std::milli>(TaskStore::kSlowTaskMilliseconds + 20));
        flag.Cancel();
      },
      "Sleep");
  loop.PerformAsync(WeakTask(flag, [&] { ran = true; }), "Cancelled");
  Drain(loop);

  EXPECT_FALSE(ran);
  std::lock_guard lock(mutex);
  // Contains rather than equality, because Drain's unnamed task also waits behind the sleep and
  // can be reported as "metrics/".
  EXPECT_THAT(slowQueue, ::testing::Contains("metrics/Cancelled"));
}

TEST(ThreadedEventLoopTest, ShutdownTwiceStopsOnceAndLaterPostsDoNothing) {
  int stops = 0;
  auto loop = std::make_unique<ThreadedEventLoop>("stop", nullptr, [&] { ++stops; });
  loop->Shutdown();
  loop->Shutdown();
  EXPECT_EQ(stops, 1);

  auto captured = std::make_shared<int>(1);
  bool ran = false;
  loop->PerformAsync([&ran, captured] { ran = true; });
  loop->PerformBlocking([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(captured.use_count(), 1) << "dropped work must release what it captured";

  // The system hands the ended loop thread's handle to the next thread it starts.
  std::thread later([&] {
    // The stored thread id is cleared at the end of the loop thread. If a reused id still matched,
    // the blocking post below would fail its fatal check instead of being dropped.
    EXPECT_FALSE(loop->IsCurrentThread());
    loop->PerformBlocking([&] { ran = true; });
  });
  later.join();
  EXPECT_FALSE(ran);
  // The destructor calls Shutdown a third time, which finds no stop signal and nothing to join.
  loop.reset();
  EXPECT_EQ(stops, 1);
}

// A task may stop its own loop; the owner's Shutdown or destructor still waits for the thread,
// also when the owner is already inside Shutdown as the task's call comes.
TEST(ThreadedEventLoopTest, ShutdownOnTheLoopThreadStopsItAndTheOwnerStillJoins) {
  for (const bool ownerAlreadyJoining : {false, true}) {
    SCOPED_TRACE(ownerAlreadyJoining ? "owner already joining" : "loop thread first");
    auto stops = std::make_shared<std::atomic<int>>(0);
    // The counter is captured by value so that the stop function still owns it if a deadlock makes
    // the test abandon the loop.
    auto loop = std::make_unique<ThreadedEventLoop>("self-stop", nullptr, [stops] {
      // Widens the window: a destructor that returned without joining would most likely leave the
      // count at 0.
      std::this_thread::sleep_for(20ms);
      ++*stops;
    });
    ThreadedEventLoop* raw = loop.get();
    if (ownerAlreadyJoining) {
      loop->PerformAsync([raw] {
        // Gives the owner thread time to enter Shutdown and block in join before this task makes
        // its own call.
        std::this_thread::sleep_for(50ms);
        raw->Shutdown();
      });
      // A join has no timeout, so the owner thread reports through a promise that can be waited on
      // for a limited time.
      auto joined = std::make_shared<std::promise<void>>();
      std::future<void> joinedFuture = joined->get_future();
      std::thread owner([raw, joined] {
        raw->Shutdown();
        joined->set_value();
      });
      if (joinedFuture.wait_for(10s) != std::future_status::ready) {
        // Destroying a joinable std::thread terminates the process, so the stuck one is detached
        // before the test fails.
        owner.detach();
        (void)loop.release();  // both threads are stuck inside it
        FAIL() << "Shutdown on the loop thread and on its owner's thread wait for each other";
      }
      owner.join();
    } else {
      loop->PerformBlocking([raw] { raw->Shutdown(); });
    }
    loop.reset();
    EXPECT_EQ(stops->load(), 1) << "the loop thread was still running after its destruction";
  }
}

TEST(ThreadedEventLoopTest, QueuedTasksAreDestroyedUnrunWhenTheLoopStops) {
  auto captured = std::make_shared<int>(1);
  std::atomic<bool> ran{false};
  {
    // Two references are the test's own and the one in the queued task: the stop function runs
    // before the executor and its unrun tasks are destroyed.
    ThreadedEventLoop loop("discard", nullptr, [&] { EXPECT_EQ(captured.use_count(), 2); });
    // The loop stops at the end of this pass; the task posted meanwhile waits for a later one.
    loop.PerformBlocking([&] {
      uv_stop(loop.Loop());
      loop.PerformAsync([&ran, captured] { ran = true; });
    });
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(captured.use_count(), 1);
}

TEST(ThreadedEventLoopTest, PostersRacingTheTeardownNeverReachAFreedExecutor) {
  for (int round = 0; round < 20; ++round) {
    auto loop = std::make_unique<ThreadedEventLoop>("race", nullptr, nullptr);
    std::atomic<bool> go{false};
    std::atomic<int> blockingReturned{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      posters.emplace_back([&, t] {
        // Holds all posters back until every thread exists, so that they start posting together.
        while (!go) {
          std::this_thread::yield();
        }
        for (int i = 0; i < 200; ++i) {
          if (t % 2 == 0) {
            loop->PerformAsync([] {});
          } else {
            loop->PerformBlocking([] {});
          }
        }
        if (t % 2 != 0) {
          ++blockingReturned;
        }
      });
    }
    go = true;
    // Moves the shutdown from 0 to 950 microseconds after the start over the 20 rounds, to hit
    // different points of the posting.
    std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
    // Shutdown rather than reset: the posters still call into the object, which must outlive their
    // joins.
    loop->Shutdown();
    for (std::thread& poster : posters) {
      poster.join();
    }
    // Only threads 1 and 3 post blocking work. Each counts itself after its 200 calls, whether
    // those ran or were dropped.
    EXPECT_EQ(blockingReturned.load(), 2);
  }
}

TEST(ThreadedEventLoopTest, ReleasingTheLastOwnerOnTheLoopThreadFinishesTheTeardown) {
  auto stopped = std::make_shared<std::promise<void>>();
  std::future<void> stoppedFuture = stopped->get_future();
  auto loop =
      std::make_shared<ThreadedEventLoop>("self", nullptr, [stopped] { stopped->set_value(); });
  loop->PerformAsync([keep = loop] {});
  loop.reset();  // the task now holds the last reference; it goes on the loop thread
  // The destructor detaches the thread in this case, so no join can show that it finished; the
  // stop function's promise does.
  EXPECT_EQ(stoppedFuture.wait_for(10s), std::future_status::ready);
}

void BlockOnTheLoopThread() {
  ThreadedEventLoop loop("self-wait", nullptr, nullptr);
  // The inner call would wait for an event that only its own, already occupied thread could
  // signal; the check ends the process first.
  loop.PerformBlocking([&] { loop.PerformBlocking([] {}); });
}

TEST(ThreadedEventLoopDeathTest, ABlockingPostOnTheLoopThreadIsFatalRatherThanAHang) {
  // This style runs the death test in a freshly executed child process, which suits code that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(BlockOnTheLoopThread(), "# Check failed: !IsCurrentThread\\(\\)");
}

}  // namespace
}  // namespace discord::uv
