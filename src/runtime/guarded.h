#pragma once

#include <exception>
#include <mutex>
#include <utility>

#include <tl/expected.hpp>

namespace runtime {

// Returned by Guarded::lock() once the value is poisoned.
struct PoisonedError {};

// A value behind a mutex that remembers whether an exception unwound through a holder. Such
// a holder may have left the value half-updated, so from then on every lock() fails with
// PoisonedError for the life of the object, and callers report their "lock" error instead of
// working on damaged state. There is no way to clear the mark.
template <typename T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_on_entry_) {
        owner_->poisoned_ = true;
      }
    }

    T& operator*() const noexcept { return owner_->value_; }
    T* operator->() const noexcept { return &owner_->value_; }

   private:
    friend class Guarded;
    Guard(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_on_entry_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_on_entry_;
  };

  template <typename... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  tl::expected<Guard, PoisonedError> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) return tl::make_unexpected(PoisonedError{});
    return Guard(this, std::move(lock));
  }

  bool is_poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;  // guarded by mutex_
  T value_;
};

}  // namespace runtime
