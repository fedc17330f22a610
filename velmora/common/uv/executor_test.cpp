#include "common/uv/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace discord::uv {
namespace {

using namespace std::chrono_literals;

template <typename F>
void Invoke(void* callable) {
  (*static_cast<F*>(callable))();
}

// The executor on a loop driven by the test thread itself, which plays the loop thread.
class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    JoinPosters();
    executor_.reset();
    while (uv_run(&loop_, UV_RUN_NOWAIT) != 0) {
    }
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

  // Starts `count` threads that each make one blocking post of a task that counts its runs.
  void StartBlockingPosters(int count) {
    for (int i = 0; i < count; ++i) {
      posters_.emplace_back([this] {
        auto work = [this] { ++ran_; };
        executor_->ExecuteBlocking(work);
        ++returned_;
      });
    }
  }

  // Waits (generously: the posting threads may be slow to start on a loaded machine) until the
  // executor holds `count` tasks. It polls without sleeping, so that what the test does next
  // follows the last post as closely as it can.
  bool WaitForPending(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (executor_->GetCountPending() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // Joins the posters however the test ended: after a failed assertion the executor may still
  // be alive with posters blocked on it, so its tasks are run until every poster is released.
  void JoinPosters() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (executor_ && returned_ < static_cast<int>(posters_.size()) &&
           std::chrono::steady_clock::now() < deadline) {
      uv_run(&loop_, UV_RUN_NOWAIT);
      std::this_thread::sleep_for(1ms);
    }
    for (std::thread& poster : posters_) {
      poster.join();
    }
    posters_.clear();
  }

  uv_loop_t loop_;
  std::unique_ptr<Executor> executor_;
  std::vector<std::thread> posters_;
  std::atomic<int> ran_{0};
  std::atomic<int> returned_{0};
};

TEST_F(ExecutorTest, CountsPendingTasksAndRunsThemAllOnOneWakeUp) {
  auto executor = std::make_unique<Executor>(&loop_);
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    executor->Execute([&] { ++runs; });
  }
  EXPECT_EQ(executor->GetCountPending(), 3u);
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(executor->GetCountPending(), 0u);
  executor.reset();
}

TEST_F(ExecutorTest, ABlockingPostDroppedUnrunReleasesItsCaller) {
  executor_ = std::make_unique<Executor>(&loop_);
  StartBlockingPosters(1);
  ASSERT_TRUE(WaitForPending(1));
  EXPECT_EQ(returned_, 0);

  executor_.reset();  // the loop goes away with the task still queued
  JoinPosters();
  EXPECT_EQ(returned_, 1);
  EXPECT_EQ(ran_, 0);
}

// A poster may have queued its task and not yet woken the loop when the executor is destroyed
// on the loop thread: destruction must wait for that wake-up rather than free the handle under
// it. Many rounds, so that some destructions land inside that window (AddressSanitizer reports
// the freed memory otherwise).
TEST_F(ExecutorTest, PostsRacingDestructionNeverTouchItsMemory) {
  constexpr int kPosters = 4;
  for (int round = 0; round < 200; ++round) {
    executor_ = std::make_unique<Executor>(&loop_);
    StartBlockingPosters(kPosters);
    ASSERT_TRUE(WaitForPending(kPosters)) << "round " << round;
    executor_.reset();
    JoinPosters();
    ASSERT_EQ(returned_, kPosters * (round + 1)) << "round " << round;
    while (uv_run(&loop_, UV_RUN_NOWAIT) != 0) {
    }
  }
  EXPECT_EQ(ran_, 0);
}

// A task destroyed unrun by the destructor may post to the executor again; that post is dropped
// unrun too, and releases its blocking poster.
TEST_F(ExecutorTest, APostFromAnUnrunTaskDuringDestructionIsDroppedUnrun) {
  executor_ = std::make_unique<Executor>(&loop_);
  Executor* raw = executor_.get();
  std::shared_ptr<OneShotEvent> released;
  bool reposted_ran = false;
  auto repost = [&] { reposted_ran = true; };
  struct PostsWhenDestroyed {
    std::function<void()> post;
    ~PostsWhenDestroyed() { post(); }
  };
  auto guard = std::make_shared<PostsWhenDestroyed>();
  guard->post = [&] { released = raw->PostBlocking(&Invoke<decltype(repost)>, &repost); };
  executor_->Execute([guard = std::move(guard)] {});
  executor_.reset();
  ASSERT_TRUE(released);
  released->Wait();  // returns: the dropped task signalled it
  EXPECT_FALSE(reposted_ran);
}

}  // namespace
}  // namespace discord::uv
