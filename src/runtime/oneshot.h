#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace runtime {

// Why a receive ended without a value.
enum class RecvError {
  kClosed,     // the sender was dropped without sending (the task failed or was dropped)
  kTimedOut,   // the deadline passed first
  kCancelled,  // the stop token fired first
};

namespace detail {

template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool closed = false;  // set when the sender goes, with or without a value
};

}  // namespace detail

template <typename T>
class OneShotReceiver;

// The sending half of a one-shot channel: sends at most one value. Dropping it unsent wakes
// the receiver with RecvError::kClosed, so a task that dies by an exception is still seen.
template <typename T>
class OneShotSender {
 public:
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Returns false (and drops the value) when a value was already sent.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      state_->value.emplace(std::move(value));
      state_->closed = true;
    }
    state_->ready.notify_all();
    state_.reset();
    return true;
  }

 private:
  template <typename U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_oneshot();
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  void close() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

// The receiving half: waits for the one value, with an optional deadline or stop token.
// The value can be taken once; later receives report kClosed.
template <typename T>
class OneShotReceiver {
 public:
  struct Result {
    std::optional<T> value;
    RecvError error = RecvError::kClosed;  // meaningful only without a value
    explicit operator bool() const noexcept { return value.has_value(); }
  };

  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;

  Result wait() { return wait_until(std::chrono::steady_clock::time_point::max(), {}); }

  Result wait_for(std::chrono::steady_clock::duration timeout, std::stop_token stop = {}) {
    return wait_until(std::chrono::steady_clock::now() + timeout, std::move(stop));
  }

  Result wait(std::stop_token stop) {
    return wait_until(std::chrono::steady_clock::time_point::max(), std::move(stop));
  }

  Result wait_until(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    // Registered before locking: a token that already fired runs the callback right here.
    // The callback takes the mutex so that a firing between the predicate check and the
    // sleep cannot be missed.
    std::stop_callback wake(stop, [state = state_.get()] {
      { std::lock_guard guard(state->mutex); }
      state->ready.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    auto done = [&] { return state_->closed || stop.stop_requested(); };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      state_->ready.wait(lock, done);
    } else if (!state_->ready.wait_until(lock, deadline, done)) {
      return {std::nullopt, RecvError::kTimedOut};
    }
    if (state_->value) {
      Result result{std::move(state_->value), RecvError::kClosed};
      state_->value.reset();
      return result;
    }
    return {std::nullopt, state_->closed ? RecvError::kClosed : RecvError::kCancelled};
  }

  // True once a value was sent or the sender is gone; never blocks.
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

 private:
  template <typename U>
  friend std::pair<OneShotSender<U>, OneShotReceiver<U>> make_oneshot();
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace runtime
