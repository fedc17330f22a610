/*
 * Checks that one signal releases a wait begun before or after it, and the later waits too.
 */
#include "common/uv/one_shot_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace discord::uv {
namespace {

TEST(OneShotEventTest, ASignalReleasesTheWaiterAndEveryLaterWait) {
  auto event = std::make_shared<OneShotEvent>();
  std::atomic<int> released{0};
  std::thread waiter([event, &released] {
    event->Wait();
    ++released;
    event->Wait();  // already signalled: returns at once
    ++released;
  });
  // The waiter may or may not be asleep by now; both orders must end with two releases.
  event->Signal();
  waiter.join();
  EXPECT_EQ(released, 2);
  event->Wait();
}

TEST(OneShotEventTest, ASignalBeforeTheWaitIsKept) {
  OneShotEvent event;
  event.Signal();
  event.Wait();
  event.Wait();
}

}  // namespace
}  // namespace discord::uv
