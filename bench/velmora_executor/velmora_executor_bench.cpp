// Posting to the chat client's loop thread, from another thread:
//   - a non-blocking post (PerformAsync), amortised over a burst; target at most 0.5 us each;
//   - a blocking post's round trip (PerformBlocking of empty work); target median at most 100 us
//     on 2 cores.
// Measure on an unsanitised build, pinned: taskset -c 0,1 velmora_executor_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/uv/threaded_event_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void NonBlockingPosts(discord::uv::ThreadedEventLoop& loop, int posts, int rounds) {
  std::vector<double> perPostNs;
  uint64_t ran = 0;
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < posts; ++i) {
      loop.PerformAsync([&ran] { ++ran; }, "bench");
    }
    const Clock::time_point posted = Clock::now();
    loop.PerformBlocking([] {});
    perPostNs.push_back(Microseconds(posted - start) * 1000.0 / posts);
  }
  std::sort(perPostNs.begin(), perPostNs.end());
  std::printf(
      "non-blocking post: %.1f ns each, amortised over %d posts (median of %d rounds; "
      "best %.1f, worst %.1f); %llu tasks ran\n",
      perPostNs[perPostNs.size() / 2], posts, rounds, perPostNs.front(), perPostNs.back(),
      static_cast<unsigned long long>(ran));
}

void BlockingRoundTrips(discord::uv::ThreadedEventLoop& loop, int trips) {
  std::vector<double> us;
  us.reserve(trips);
  int ran = 0;
  for (int i = 0; i < trips; ++i) {
    const Clock::time_point start = Clock::now();
    loop.PerformBlocking([&ran] { ++ran; }, "bench");
    us.push_back(Microseconds(Clock::now() - start));
  }
  std::sort(us.begin(), us.end());
  std::printf("blocking post round trip: median %.1f us, p90 %.1f us, p99 %.1f us over %d trips\n",
              us[us.size() / 2], us[us.size() * 9 / 10], us[us.size() * 99 / 100], ran);
}

}  // namespace

int main(int argc, char** argv) {
  const int posts = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 20'000;
  discord::uv::ThreadedEventLoop loop("WebSocketClient", nullptr, nullptr);
  // Warm-up: thread, allocator, first batches.
  NonBlockingPosts(loop, 10'000, 3);
  BlockingRoundTrips(loop, 1'000);

  NonBlockingPosts(loop, posts, 9);
  BlockingRoundTrips(loop, trips);
  return 0;
}
