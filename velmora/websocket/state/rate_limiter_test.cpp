#include "websocket/state/rate_limiter.h"

#include <gtest/gtest.h>

#include <vector>

#include "discord_fake/manual_clock.h"

namespace discord {
namespace {

TEST(RateLimiterTest, FiveCallsPerWindowThenTheRestAtTheDrainTicks) {
  auto clock = std::make_shared<discord_fake::ManualClock>();
  const uint64_t start = clock->Now();
  std::vector<uint64_t> ranAt;
  {
    RateLimiter limiter(clock, 5, 20000);
    limiter.Call(nullptr);
    for (int i = 0; i < 5; ++i) {
      limiter.Call([&] { ranAt.push_back(clock->Now() - start); });
      clock->advance(100);
    }
    limiter.Call([&] { ranAt.push_back(clock->Now() - start); });
    limiter.Call([&] { ranAt.push_back(clock->Now() - start); });
    EXPECT_EQ(ranAt.size(), 5u);
    EXPECT_EQ(limiter.PendingCount(), 2u);
    // The first call is exactly 20,000 ms old at a tick: the window has room again.
    clock->advance(19999 - 500);
    EXPECT_EQ(ranAt.size(), 5u);
    clock->advance(1);
    EXPECT_EQ(ranAt.size(), 6u);
    clock->advance(100);
    EXPECT_EQ(ranAt.size(), 7u);
    uint64_t due = 0;
    EXPECT_FALSE(clock->next_due(&due));  // the timer stopped once nothing waited

    limiter.Call([&] { ranAt.push_back(clock->Now() - start); });
    EXPECT_EQ(limiter.PendingCount(), 1u);
  }
  // Destroyed with a call waiting: dropped, never run, and no timer left.
  clock->advance(60000);
  EXPECT_EQ(ranAt, (std::vector<uint64_t>{0, 100, 200, 300, 400, 20000, 20100}));
}

}  // namespace
}  // namespace discord
