// Units of work posted to an event loop.
#pragma once

#include <type_traits>
#include <utility>

namespace discord::uv {

// A queued unit of work. Owned uniquely: by the poster until handed over, then by the executor
// until it has run or been discarded. Destroying a task that never ran releases what it holds
// and must not run anything.
class ITask {
 public:
  virtual ~ITask() = default;
  virtual void Run() = 0;
};

// Owns one callable and invokes it from Run.
template <typename F>
class Task final : public ITask {
 public:
  explicit Task(F callable) : callable_(std::move(callable)) {}
  void Run() override { callable_(); }

 private:
  F callable_;
};

template <typename F>
Task(F) -> Task<F>;

}  // namespace discord::uv
