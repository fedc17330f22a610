// Time as the gateway session sees it: the loop's current time and one-shot or repeating timers.
//
// The session runs on the real loop through UvLoopClock. Tests and benchmarks hand it a clock of
// their own, so that hours of heartbeats, back-off waits and resume windows can pass in an
// instant. Loop thread only, like everything the session does.
#pragma once

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace discord {

class LoopTimer {
 public:
  virtual ~LoopTimer() = default;
  // Fires `callback` after `timeout` ms, then every `repeat` ms (0: once). Restarting a running
  // timer replaces its schedule. Answers the loop's status (0 on success).
  virtual int Start(std::function<void()> callback, uint64_t timeout, uint64_t repeat) = 0;
  virtual void Stop() = 0;
};

class LoopClock {
 public:
  virtual ~LoopClock() = default;
  // Milliseconds on the loop's monotonic clock.
  virtual uint64_t Now() const = 0;
  // A stopped timer; it never fires once destroyed.
  virtual std::unique_ptr<LoopTimer> CreateTimer() = 0;
};

// The clock of a libuv loop: uv_now and uv timers. Destroy it and its timers on the loop thread
// before the loop closes.
std::shared_ptr<LoopClock> CreateUvLoopClock(uv_loop_t* loop);

}  // namespace discord
