/*
 * Exercises connecting, firing and removing listeners, with the firing order recorded in a string
 * or a counter. The expected values depend on ids being handed out in sequence and on removal
 * filling the gap from the end.
 */
#include "common/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace discord {
namespace {

TEST(EventTest, FiresInConnectionOrderAndARemovalMovesTheLastListenerForward) {
  Event<const std::string&> event;
  std::string fired;
  auto listener = [&](char name) {
    return [&fired, name](const std::string& text) { fired += std::string(1, name) + text; };
  };
  EXPECT_EQ(event.Connect(listener('A')), 0);
  EXPECT_EQ(event.Connect(listener('B')), 1);
  EXPECT_EQ(event.Connect(listener('C')), 2);
  event("1");
  EXPECT_EQ(fired, "A1B1C1");

  fired.clear();
  // C moves into the place of A, giving C, B. D is later appended behind them with the next id, 3.
  event.Disconnect(0);
  event("2");
  EXPECT_EQ(fired, "C2B2");

  fired.clear();
  EXPECT_EQ(event.Connect(listener('D')), 3);
  event("3");
  EXPECT_EQ(fired, "C3B3D3");
}

TEST(EventTest, UnknownAndRepeatedDisconnectsChangeNothing) {
  Event<> event;
  int fired = 0;
  const int32_t id = event.Connect([&] { ++fired; });
  // Adding 10 instead of 1 shows which listener ran. It now sits in the first place, yet the
  // repeated removal misses it because the search goes by id.
  event.Connect([&] { fired += 10; });
  event.Disconnect(-1);
  event.Disconnect(42);
  event.Disconnect(id);
  event.Disconnect(id);
  event();
  EXPECT_EQ(fired, 10);
}

TEST(EventTest, AnEventWithoutListenersOrWithItsListenersTakenDoesNothing) {
  Event<uint64_t, bool> event;
  event(1, true);
  int fired = 0;
  event.Connect([&](uint64_t, bool) { ++fired; });
  auto slots = event.TakeSlots();
  event(2, false);
  EXPECT_EQ(fired, 0);
  ASSERT_EQ(slots.size(), 1u);
  // A listener that was taken out stays callable by its new holder.
  slots[0].listener(3, true);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(event.Connect([](uint64_t, bool) {}), 1) << "ids are never reused";
}

}  // namespace
}  // namespace discord
