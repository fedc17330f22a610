// Work that does nothing once its owner has gone away.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace discord {

// A cheap copyable handle on one shared "cancelled" bit, false at creation. Its owner sets it
// once, on the loop thread, when it begins its own clean-up; nothing ever clears it.
class TaskCancellationFlag {
 public:
  struct TaskCancellationFlagInner {
    std::atomic<bool> cancelled{false};
  };

  TaskCancellationFlag() : inner_(std::make_shared<TaskCancellationFlagInner>()) {}

  void Cancel() const { inner_->cancelled.store(true); }
  bool IsCancelled() const { return inner_->cancelled.load(); }

 private:
  std::shared_ptr<TaskCancellationFlagInner> inner_;
};

namespace uv {

// A callable that runs `callable` only while `flag` is not cancelled.
template <typename F>
auto WeakTask(TaskCancellationFlag flag, F&& callable) {
  return [flag = std::move(flag), callable = std::forward<F>(callable)]() mutable {
    if (!flag.IsCancelled()) {
      callable();
    }
  };
}

// A callable that runs `callable` only while `owner` still exists, keeping it alive meanwhile.
template <typename T, typename F>
auto WeakTask(const std::shared_ptr<T>& owner, F&& callable) {
  return [weak = std::weak_ptr<T>(owner), callable = std::forward<F>(callable)]() mutable {
    if (std::shared_ptr<T> alive = weak.lock()) {
      callable();
    }
  };
}

}  // namespace uv
}  // namespace discord
