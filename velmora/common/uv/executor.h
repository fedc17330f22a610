// The cross-thread task queue of one event loop: the only way work enters the loop thread from
// another thread.
//
// Posting appends under a mutex and wakes the loop (wake-ups coalesce). The loop takes the whole
// queue at once and runs it as one batch, in posting order, with no lock held; a task posted
// while a batch runs (also by a task of that batch) runs in a later batch. Tasks still queued
// when the executor is destroyed, and tasks posted while it is being destroyed, are destroyed
// unrun, which releases any blocking poster. The destructor waits for a post already under way
// on another thread to finish, so that post never touches freed memory.
#pragma once

#include <uv.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/uv/one_shot_event.h"
#include "common/uv/task.h"

namespace discord::uv {

class Executor {
 public:
  // Loop thread only. Registers the wake-up handle on `loop`; failure is fatal.
  explicit Executor(uv_loop_t* loop);
  // Loop thread only, outside any callback of this executor.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  template <typename F>
  void Execute(F&& callable) {
    ExecuteInternal(std::make_unique<Task<std::decay_t<F>>>(std::forward<F>(callable)));
  }

  // Any thread.
  void ExecuteInternal(std::unique_ptr<ITask> task);

  // Runs `callable` (borrowed, not copied) on the loop thread and returns once it has run, or
  // once its task was dropped unrun because the executor went away. Never on the loop thread.
  template <typename F>
  void ExecuteBlocking(F& callable) {
    PostBlocking(&Invoke<F>, &callable)->Wait();
  }

  // The posting half of ExecuteBlocking: the returned event fires when the task has run or has
  // been destroyed unrun. Until then `callable` must stay alive.
  std::shared_ptr<OneShotEvent> PostBlocking(void (*invoke)(void*), void* callable);

  size_t GetCountPending();

 private:
  template <typename F>
  static void Invoke(void* callable) {
    (*static_cast<F*>(callable))();
  }

  static void OnWakeup(uv_async_t* handle);
  void ExecutePending();

  uv_async_t* wakeup_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<ITask>> pending_;  // guarded by mutex_
  bool closed_ = false;                          // guarded by mutex_; set by the destructor
  std::vector<std::unique_ptr<ITask>> spare_;    // loop thread: the last batch's storage
};

}  // namespace discord::uv
