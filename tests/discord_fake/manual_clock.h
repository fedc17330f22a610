// A clock whose time moves only when told to: the gateway session's heartbeats, back-off waits
// and resume window run through hours in an instant. Use it on the thread of the code it drives
// (the loop thread for a gateway socket). Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "websocket/loop_clock.h"

namespace discord_fake {

class ManualClock final : public discord::LoopClock {
 public:
  struct Entry {
    bool active = false;
    uint64_t due = 0;
    uint64_t repeat = 0;
    std::function<void()> callback;
  };

  uint64_t Now() const override { return now_; }
  std::unique_ptr<discord::LoopTimer> CreateTimer() override;

  // Moves time forward by `milliseconds`, firing every timer that falls due on the way, in the
  // order of their due times, with Now() at each one's due time plus the lateness.
  void advance(uint64_t milliseconds);
  // Simulates a busy loop: each timer runs `lateness()` ms after it fell due, and a repeating
  // timer counts its next period from when it ran, as libuv's timers do.
  void set_lateness(std::function<uint64_t()> lateness) { lateness_ = std::move(lateness); }
  // Called after each timer callback, with the time at which it ran.
  void set_observer(std::function<void(uint64_t now)> observer) { observer_ = std::move(observer); }
  // The due time of the earliest running timer, if any.
  bool next_due(uint64_t* due) const;

 private:
  uint64_t now_ = 1000000;
  std::function<uint64_t()> lateness_;
  std::function<void(uint64_t)> observer_;
  std::vector<std::weak_ptr<Entry>> entries_;
};

}  // namespace discord_fake
