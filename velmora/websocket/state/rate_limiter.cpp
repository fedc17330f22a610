/*
 * Keeps the start times of recent calls and compares their number with the limit to run a call at
 * once or queue it. The repeating timer runs only while calls wait, and both paths drop aged times
 * before counting.
 */
#include "websocket/state/rate_limiter.h"

#include <utility>

namespace discord {

// The timer is made from the member clock_, since the parameter has been moved from; clock_ must
// stay declared before timer_.
RateLimiter::RateLimiter(std::shared_ptr<LoopClock> clock, size_t maxCalls, int64_t windowMs)
    : clock_(std::move(clock)),
      timer_(clock_->CreateTimer()),
      maxCalls_(maxCalls),
      windowMs_(windowMs) {}

void RateLimiter::DropAgedCalls(uint64_t now) {
  // A call exactly one window old no longer counts.
  while (!callTimes_.empty() && now - callTimes_.front() >= static_cast<uint64_t>(windowMs_)) {
    callTimes_.pop_front();
  }
}

void RateLimiter::Call(std::function<void()> fn) {
  if (!fn) {
    return;
  }
  const uint64_t now = clock_->Now();
  DropAgedCalls(now);
  if (callTimes_.size() < maxCalls_) {
    fn();
    callTimes_.push_back(now);
    return;
  }
  pending_.push_back(std::move(fn));
  if (!timerRunning_) {
    timerRunning_ = true;
    timer_->Start([this] { CheckAndExecutePending(); }, kDrainIntervalMs, kDrainIntervalMs);
  }
}

void RateLimiter::CheckAndExecutePending() {
  const uint64_t now = clock_->Now();
  DropAgedCalls(now);
  while (!pending_.empty()) {
    if (callTimes_.size() >= maxCalls_) {
      return;
    }
    std::function<void()> fn = std::move(pending_.front());
    pending_.pop_front();
    fn();
    callTimes_.push_back(now);
  }
  timer_->Stop();
  timerRunning_ = false;
}

}  // namespace discord
