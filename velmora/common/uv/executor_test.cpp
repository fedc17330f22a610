#include "common/uv/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace discord::uv {
namespace {

using namespace std::chrono_literals;

// The executor on a loop driven by the test thread itself, which plays the loop thread.
class ExecutorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    while (uv_run(&loop_, UV_RUN_NOWAIT) != 0) {
    }
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

  uv_loop_t loop_;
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
  auto executor = std::make_unique<Executor>(&loop_);
  std::atomic<bool> ran{false};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    auto work = [&] { ran = true; };
    executor->ExecuteBlocking(work);
    returned = true;
  });
  for (int i = 0; i < 1000 && executor->GetCountPending() == 0; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(executor->GetCountPending(), 1u);
  EXPECT_FALSE(returned);

  executor.reset();  // the loop goes away with the task still queued
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace discord::uv
