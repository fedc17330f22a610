// Posting to the chat client's loop thread, from another thread:
//   - a non-blocking post (PerformAsync), amortised over a burst; target at most 0.5 us each;
//   - a blocking post's round trip (PerformBlocking of small work), beside the same round trip
//     through the plainest queue a thread can serve (one mutex, one condition variable, a deque);
//     targets: median at most 100 us on 2 cores, and at most 1.5 times the plain queue's median.
// Beside them, for scale, the floor under any post to a libuv loop: a bare async wake-up whose
// callback releases the poster. The round trips are timed in alternating rounds, so that other
// load on the machine weighs on each alike. The posting thread runs on the first CPU the process
// may use and every serving thread on the second: a wake-up then always crosses CPUs, whereas left
// to the scheduler the plain queue's worker sometimes shares the poster's CPU and its round trip
// drops to a quarter, which made the ratio jump between runs. Measure on an unsanitised build:
// taskset -c 0,1 velmora_executor_bench
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <uv.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "bench_target.h"
#include "common/uv/threaded_event_loop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxPostNs = 500.0;
constexpr double kMaxRoundTripUs = 100.0;
constexpr double kMaxRatioToPlainQueue = 1.5;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// Keeps the calling thread on one CPU; -1 leaves it to the scheduler.
void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// The first two CPUs this process may use, or -1 where there are fewer.
std::pair<int, int> PosterAndServerCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {-1, -1};
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  if (cpus.size() < 2) return {-1, -1};
  return {cpus[0], cpus[1]};
}

// The reference queue: a worker thread serving a deque under one mutex, woken through one
// condition variable; a blocking post waits on a condition variable of its own.
class PlainQueue {
 public:
  explicit PlainQueue(int cpu) : cpu_(cpu), worker_([this] { Serve(); }) {}
  ~PlainQueue() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    worker_.join();
  }
  PlainQueue(const PlainQueue&) = delete;
  PlainQueue& operator=(const PlainQueue&) = delete;

  template <typename F>
  void RunBlocking(F& work) {
    bool done = false;
    std::condition_variable finished;
    std::unique_lock lock(mutex_);
    tasks_.emplace_back([&] {
      work();
      std::lock_guard doneLock(mutex_);
      done = true;
      finished.notify_one();
    });
    lock.unlock();
    ready_.notify_one();
    lock.lock();
    finished.wait(lock, [&] { return done; });
  }

 private:
  void Serve() {
    PinTo(cpu_);
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  const int cpu_;
  std::thread worker_;  // last: it starts serving at once
};

// A libuv loop on a thread of its own whose only work is to answer a wake-up.
class BareWakeUp {
 public:
  explicit BareWakeUp(int cpu) : cpu_(cpu) {
    sem_init(&done_, 0, 0);
    sem_init(&ready_, 0, 0);
    thread_ = std::thread([this] { Serve(); });
    sem_wait(&ready_);
  }
  ~BareWakeUp() {
    uv_async_send(&stop_);
    thread_.join();
    sem_destroy(&done_);
    sem_destroy(&ready_);
  }
  BareWakeUp(const BareWakeUp&) = delete;
  BareWakeUp& operator=(const BareWakeUp&) = delete;

  void RoundTrip() {
    uv_async_send(&wake_);
    sem_wait(&done_);
  }

 private:
  void Serve() {
    PinTo(cpu_);
    uv_loop_init(&loop_);
    wake_.data = this;
    uv_async_init(&loop_, &wake_, [](uv_async_t* handle) {
      sem_post(&static_cast<BareWakeUp*>(handle->data)->done_);
    });
    uv_async_init(&loop_, &stop_, [](uv_async_t* handle) { uv_stop(handle->loop); });
    sem_post(&ready_);
    uv_run(&loop_, UV_RUN_DEFAULT);
    uv_close(reinterpret_cast<uv_handle_t*>(&wake_), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&stop_), nullptr);
    uv_run(&loop_, UV_RUN_DEFAULT);
    uv_loop_close(&loop_);
  }

  uv_loop_t loop_;
  uv_async_t wake_;
  uv_async_t stop_;
  sem_t done_;
  sem_t ready_;
  const int cpu_;
  std::thread thread_;
};

void NonBlockingPosts(discord::uv::ThreadedEventLoop& loop, int posts, int rounds, bool report) {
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
  if (!report) return;
  const double median = bench::median(perPostNs);
  std::printf(
      "non-blocking post: %.1f ns each (target <= %.0f ns)%s, amortised over %d posts (median of "
      "%d rounds; best %.1f, worst %.1f); %llu tasks ran\n",
      median, kMaxPostNs, bench::verdict(median <= kMaxPostNs), posts, rounds,
      *std::min_element(perPostNs.begin(), perPostNs.end()),
      *std::max_element(perPostNs.begin(), perPostNs.end()), static_cast<unsigned long long>(ran));
}

// Medians, in microseconds, of `trips` round trips through `roundTrip`.
template <typename RoundTrip>
std::vector<double> Time(int trips, RoundTrip roundTrip) {
  std::vector<double> us;
  us.reserve(trips);
  for (int i = 0; i < trips; ++i) {
    const Clock::time_point start = Clock::now();
    roundTrip();
    us.push_back(Microseconds(Clock::now() - start));
  }
  std::sort(us.begin(), us.end());
  return us;
}

void BlockingRoundTrips(discord::uv::ThreadedEventLoop& loop, PlainQueue& plain, BareWakeUp& bare,
                        int trips, int rounds, bool report) {
  int ran = 0;
  auto work = [&ran] { ++ran; };
  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> floors;
  std::vector<double> ratios;
  std::vector<double> p99s;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> library = Time(trips, [&] { loop.PerformBlocking(work, "bench"); });
    const std::vector<double> reference = Time(trips, [&] { plain.RunBlocking(work); });
    const std::vector<double> floor = Time(trips, [&] { bare.RoundTrip(); });
    floors.push_back(floor[floor.size() / 2]);
    ours.push_back(library[library.size() / 2]);
    p99s.push_back(library[library.size() * 99 / 100]);
    theirs.push_back(reference[reference.size() / 2]);
    ratios.push_back(ours.back() / theirs.back());
  }
  if (!report) return;
  const double median = bench::median(ours);
  const double ratio = bench::median(ratios);
  std::printf(
      "blocking post round trip: median %.1f us (target <= %.0f us)%s, p99 %.1f us; over %d "
      "rounds of %d trips\n",
      median, kMaxRoundTripUs, bench::verdict(median <= kMaxRoundTripUs), bench::median(p99s),
      rounds, trips);
  std::printf(
      "  plain mutex + condition variable + deque: median %.1f us; ratio %.2f (target <= %.1f)%s, "
      "rounds from %.2f to %.2f; %d tasks ran\n",
      bench::median(theirs), ratio, kMaxRatioToPlainQueue,
      bench::verdict(ratio <= kMaxRatioToPlainQueue),
      *std::min_element(ratios.begin(), ratios.end()),
      *std::max_element(ratios.begin(), ratios.end()), ran);
  std::printf(
      "  bare libuv async wake-up: median %.1f us; ratio to the plain queue %.2f (no target)\n",
      bench::median(floors), bench::median(floors) / bench::median(theirs));
}

}  // namespace

int main(int argc, char** argv) {
  const int posts = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 2'000;
  const auto [poster, server] = PosterAndServerCpus();
  PinTo(poster);
  discord::uv::ThreadedEventLoop loop("WebSocketClient", nullptr, nullptr);
  loop.PerformBlocking([server = server] { PinTo(server); }, "bench");
  PlainQueue plain(server);
  BareWakeUp bare(server);
  if (poster >= 0) {
    std::printf("posting thread on CPU %d, serving threads on CPU %d\n", poster, server);
  } else {
    std::printf("one CPU only: threads left to the scheduler\n");
  }
  // Warm-up: threads, allocator, first batches.
  NonBlockingPosts(loop, 10'000, 3, false);
  BlockingRoundTrips(loop, plain, bare, 1'000, 1, false);

  NonBlockingPosts(loop, posts, 9, true);
  BlockingRoundTrips(loop, plain, bare, trips, 11, true);
  return 0;
}
