/*
 * Exercises GatewayReference from two threads: one keeps asking about flags while loop work sets
 * and drops sockets. The reader ignores its answers, since either is valid mid-swap; exact results
 * are checked in the loop work and after the reader has joined.
 */
#include "websocket/gateway_reference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <thread>

#include "discord_fake/manual_clock.h"
#include "velmora_fakes/client_harness.h"
#include "websocket/json_utils.h"

namespace discord {
namespace {

TEST(GatewayReferenceTest, OtherThreadsReadTheFlagsWhileTheLoopReplacesTheGateway) {
  velmora_fakes::ClientHarness harness;
  GatewayReference reference;
  EXPECT_FALSE(reference.IsFunctionDisabled("SendUserMessage"));

  // Counted on the reader thread and polled on the test thread, hence atomic; at least 100 rounds
  // finish before the stop request.
  std::atomic<int> reads{0};
  // Stopped and joined however the test ends, also after a failed assertion.
  std::jthread reader([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      (void)reference.IsFunctionDisabled("SendUserMessage");
      (void)reference.HasGateway();
      ++reads;
    }
  });
  for (int i = 0; i < 200; ++i) {
    harness.run([&] {
      auto socket = std::make_shared<GatewaySocket>(harness.loop(), nullptr,
                                                    std::make_shared<discord_fake::ManualClock>());
      // Flags are parsed before Set publishes them, so the check after it must find the function
      // disabled.
      socket->FeatureFlags()->ParseFlags(
          ParseJson(R"({"feature_flags":{"disabled_functions":["SendUserMessage"]}})"));
      reference.Set(std::move(socket));
      EXPECT_TRUE(reference.IsFunctionDisabled("SendUserMessage"));
      if (i % 2 == 0) reference.Reset();
    });
  }
  while (reads < 100) std::this_thread::yield();
  reader.request_stop();
  reader.join();
  // The last pass is i = 199, which is odd and skips Reset, so a gateway remains.
  EXPECT_TRUE(reference.HasGateway());
  harness.run([&] { reference.Reset(); });
  EXPECT_FALSE(reference.HasGateway());
  EXPECT_FALSE(reference.IsFunctionDisabled("SendUserMessage"));
}

}  // namespace
}  // namespace discord
