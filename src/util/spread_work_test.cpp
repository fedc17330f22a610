/*
 * Checks that spread_work runs each index once, numbers its workers within range, and reports the
 * lowest failing index only after the rest have run.
 */
#include "util/spread_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace util {
namespace {

TEST(SpreadWorkTest, EveryIndexRunsOnceWithItsWorkersStateApart) {
  for (std::size_t workers : {1, 3, 16}) {
    std::vector<std::atomic<int>> runs(100);
    // One list per worker number; at() would throw if a number reached workers.
    std::vector<std::vector<std::size_t>> seen_by(workers);
    spread_work(runs.size(), workers, [&](std::size_t worker, std::size_t index) {
      ++runs[index];
      seen_by.at(worker).push_back(index);  // one worker's list is only ever touched by it
    });
    std::size_t total = 0;
    for (const auto& seen : seen_by) total += seen.size();
    EXPECT_EQ(total, runs.size());
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
  }
  // With a count of 0 the callback must not run, even though the calling thread still enters the
  // loop.
  spread_work(0, 4, [](std::size_t, std::size_t) { FAIL() << "no index to run"; });
}

TEST(SpreadWorkTest, TheLowestThrowingIndexIsRethrownAfterAllRan) {
  std::atomic<int> ran{0};
  try {
    spread_work(50, 4, [&](std::size_t, std::size_t index) {
      // Counted before the throw, so the two failing calls are part of the 50.
      ++ran;
      // Threads may reach 30 before 7, yet "7" must be the one that comes out.
      if (index == 7 || index == 30) throw std::runtime_error(std::to_string(index));
    });
    FAIL() << "nothing was rethrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "7");
  }
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace
}  // namespace util
