#pragma once

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "runtime/oneshot.h"

namespace runtime {

// The process's asynchronous runtime: a worker pool for jobs (uploads, link commands, waits on
// the network) and a separate blocking pool for disk-bound work (file opening, scanning,
// packing), so a slow disk never starves network jobs. Tasks report through a one-shot
// channel; a task that throws closes its channel without a value (RecvError::kClosed), which
// the caller maps to its "background task failed" error: exceptions never cross a task.
//
// shutdown() (and the destructor) waits for queued and running tasks, so no thread outlives
// the runtime. Tasks must therefore end on their own: long work watches a CancellationToken.
class Runtime {
 public:
  struct Options {
    std::size_t workers = 4;
    std::size_t blocking_threads = 4;
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options)
      : workers_(options.workers), blocking_(options.blocking_threads) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { shutdown(); }

  // Runs task() on the worker pool; the receiver gets its result (true for a void task).
  template <typename F>
  auto spawn(F task) {
    return post_to(workers_, std::move(task));
  }

  // Runs task() on the blocking pool.
  template <typename F>
  auto spawn_blocking(F task) {
    return post_to(blocking_, std::move(task));
  }

  // Waits for every queued and running task; later spawns are dropped (their receivers see
  // kClosed at once).
  void shutdown() {
    stopped_.store(true);
    workers_.join();
    blocking_.join();
  }

 private:
  template <typename F>
  auto post_to(asio::thread_pool& pool, F task) {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto [sender, receiver] = make_oneshot<Value>();
    if (stopped_.load()) return std::move(receiver);
    asio::post(pool, [task = std::move(task), sender = std::move(sender)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          task();
          sender.send(true);
        } else {
          sender.send(task());
        }
      } catch (...) {
        // Dropping the sender unsent tells the receiver that the task failed.
      }
    });
    return std::move(receiver);
  }

  std::atomic<bool> stopped_{false};
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace runtime
