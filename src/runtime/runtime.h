#pragma once

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/long_work.h"
#include "runtime/oneshot.h"

namespace runtime {

// The process's asynchronous runtime: a worker pool for short tasks, a separate blocking pool
// for short disk-bound work (so a slow disk never starves the workers), and a thread of its own
// for each piece of long work (uploads, link commands, scans, packing), which may take minutes
// or stall on a peer and so must never hold a thread of either pool. Tasks report through a
// one-shot channel; a task that throws closes its channel without a value
// (RecvError::kClosed), which the caller maps to its "background task failed" error:
// exceptions never cross a task.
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

  // Runs task() on a thread of its own, which it shares with nothing else.
  template <typename F>
  auto spawn_long(F task) {
    auto [job, receiver] = reporting(std::move(task));
    if (!stopped_.load()) {
      // A job that cannot start is dropped unrun, and so is its sender: the receiver sees kClosed.
      auto shared = std::make_shared<decltype(job)>(std::move(job));
      long_work_.start([shared] { (*shared)(); });
    }
    return std::move(receiver);
  }

  // Waits for every queued and running task; later spawns are dropped (their receivers see
  // kClosed at once).
  void shutdown() {
    stopped_.store(true);
    workers_.join();
    blocking_.join();
    long_work_.join_all();
  }

 private:
  // task() wrapped to send its result (true for a void task) into a new channel, whose receiver
  // comes with it.
  template <typename F>
  static auto reporting(F task) {
    using R = std::invoke_result_t<F&>;
    using Value = std::conditional_t<std::is_void_v<R>, bool, R>;
    auto [sender, receiver] = make_oneshot<Value>();
    auto job = [task = std::move(task), sender = std::move(sender)]() mutable {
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
    };
    return std::pair{std::move(job), std::move(receiver)};
  }

  template <typename F>
  auto post_to(asio::thread_pool& pool, F task) {
    auto [job, receiver] = reporting(std::move(task));
    if (stopped_.load()) return std::move(receiver);
    asio::post(pool, std::move(job));
    return std::move(receiver);
  }

  std::atomic<bool> stopped_{false};
  asio::thread_pool workers_;
  asio::thread_pool blocking_;
  LongWork long_work_;
};

}  // namespace runtime
