// A sliding-window gate: at most `maxCalls` calls start in any `windowMs` milliseconds; the
// surplus waits in order and is checked every 100 ms. Loop thread only, no lock.
//
// Destroying the limiter drops the waiting calls without running them and stops its timer
// (destroy it on the loop thread).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "websocket/loop_clock.h"

namespace discord {

class RateLimiter {
 public:
  static constexpr uint64_t kDrainIntervalMs = 100;

  RateLimiter(std::shared_ptr<LoopClock> clock, size_t maxCalls, int64_t windowMs);
  RateLimiter(const RateLimiter&) = delete;
  RateLimiter& operator=(const RateLimiter&) = delete;

  // Runs `fn` now when the window has room, else queues it. An empty `fn` does nothing.
  void Call(std::function<void()> fn);
  // One drain step: runs waiting calls while the window has room; stops the timer once none
  // wait.
  void CheckAndExecutePending();

  size_t PendingCount() const { return pending_.size(); }

 private:
  void DropAgedCalls(uint64_t now);

  std::shared_ptr<LoopClock> clock_;
  std::unique_ptr<LoopTimer> timer_;
  size_t maxCalls_;
  int64_t windowMs_;
  std::deque<uint64_t> callTimes_;  // oldest first
  std::deque<std::function<void()>> pending_;
  bool timerRunning_ = false;
};

}  // namespace discord
