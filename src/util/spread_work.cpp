/*
 * Runs a function over a range of indexes on the calling thread and its helpers, which all draw
 * from one shared counter. Exceptions are caught per call, and the one kept is rethrown after the
 * helpers have joined.
 */
#include "util/spread_work.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace util {

std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

void spread_work(std::size_t count, std::size_t workers,
                 const std::function<void(std::size_t worker, std::size_t index)>& work) {
  std::atomic<std::size_t> next{0};
  std::mutex thrown_lock;
  std::exception_ptr thrown;
  std::size_t thrown_at = count;
  auto run = [&](std::size_t worker) {
    // The atomic increment hands out no index twice; a thread stops at its first value of count or
    // above.
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(worker, i);
      } catch (...) {
        std::lock_guard lock(thrown_lock);
        // thrown_at starts at count, so the first exception is stored. If 30 throws before 7, 7
        // replaces it; in the other order 7 stays.
        if (i < thrown_at) {
          thrown = std::current_exception();
          thrown_at = i;
        }
      }
    }
  };
  // A count of 0 still gives 1, which keeps workers - 1 from wrapping around.
  workers = std::max<std::size_t>(1, std::min(workers, count));
  {
    // The jthreads join when this block ends, so thrown can be read below without the lock.
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(workers - 1);
      for (std::size_t w = 1; w < workers; ++w) helpers.emplace_back(run, w);
    } catch (const std::exception&) {
      // No thread (or no memory for one) to spare: those started and this one do the work.
    }
    run(0);
  }
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace util
