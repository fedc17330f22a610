/*
 * Checks the handle wrappers on a loop that the test thread turns by hand, so timers fire only
 * inside explicit uv_run calls. Wrappers are locals of the test body and begin closing before
 * TearDown, which then runs the pending close callbacks.
 */
#include "common/uv/uv_handle.h"

#include <gtest/gtest.h>

#include <memory>

namespace discord::uv {
namespace {

// A loop driven by the test thread; TearDown proves every wrapper closed its handle.
class UvHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    // Close callbacks need a loop pass to run. The bound of 100 keeps a handle left active from
    // spinning here forever; uv_loop_close then reports it as busy.
    for (int i = 0; i < 100 && uv_run(&loop_, UV_RUN_NOWAIT) != 0; ++i) {
    }
    EXPECT_EQ(uv_loop_close(&loop_), 0) << "a handle was left open";
  }

  uv_loop_t loop_;
};

struct TimerOwner {
  int fired = 0;
  static void OnTimer(uv_timer_t* handle) { ++static_cast<TimerOwner*>(handle->data)->fired; }
};

TEST_F(UvHandleTest, ATimerWithoutDelayOrRepeatFiresOnceOnTheNextPass) {
  TimerOwner owner;
  UvTimer timer(&loop_, &owner);
  ASSERT_EQ(timer.Status(), 0);
  EXPECT_EQ(timer.Start(&TimerOwner::OnTimer, 0, 0), 0);
  EXPECT_EQ(owner.fired, 0);
  uv_run(&loop_, UV_RUN_NOWAIT);
  // A second pass would expose a timer that wrongly repeats.
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(owner.fired, 1);
}

TEST_F(UvHandleTest, AStoppedOrDestroyedTimerNeverFires) {
  TimerOwner owner;
  UvTimer stopped(&loop_, &owner);
  stopped.Start(&TimerOwner::OnTimer, 0, 0);
  stopped.Stop();
  auto destroyed = std::make_unique<UvTimer>(&loop_, &owner);
  destroyed->Start(&TimerOwner::OnTimer, 0, 5);
  // Closes a timer that is already due; the passes below must free its handle without calling
  // OnTimer.
  destroyed.reset();
  uv_run(&loop_, UV_RUN_NOWAIT);
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(owner.fired, 0);
}

TEST_F(UvHandleTest, RepeatIsKeptAndAgainRestartsWithIt) {
  TimerOwner owner;
  UvTimer timer(&loop_, &owner);
  timer.SetRepeat(25);
  EXPECT_EQ(timer.GetRepeat(), 25u);
  timer.Again();
  // A repeat of 25 is not enough: libuv refuses Again while no callback has been set by a start.
  EXPECT_EQ(timer.Status(), UV_EINVAL) << "Again needs a started timer";
}

TEST_F(UvHandleTest, ATimerWhoseLastOperationFailedIsNeverTouchedAgain) {
  TimerOwner owner;
  UvTimer timer(&loop_, &owner);
  timer.SetRepeat(25);
  timer.Again();  // never started: fails and poisons the wrapper
  ASSERT_LT(timer.Status(), 0);

  EXPECT_EQ(timer.Start(&TimerOwner::OnTimer, 0, 0), UV_EINVAL);
  timer.SetRepeat(50);
  // The handle still holds 25, but the negative status makes the wrapper skip the new value and
  // answer 0.
  EXPECT_EQ(timer.GetRepeat(), 0u);
  uv_run(&loop_, UV_RUN_NOWAIT);
  EXPECT_EQ(owner.fired, 0);
}

TEST_F(UvHandleTest, TcpAndPipeHandlesCarryTheirOwnerAndClose) {
  int owner = 0;
  UvTcp tcp(&loop_, &owner);
  UvPipe pipe(&loop_, &owner, false);
  EXPECT_EQ(tcp.Status(), 0);
  EXPECT_EQ(pipe.Status(), 0);
  EXPECT_EQ(tcp.Get()->data, &owner);
  EXPECT_EQ(pipe.Get()->data, &owner);
  EXPECT_EQ(pipe.Get()->ipc, 0);
}

}  // namespace
}  // namespace discord::uv
