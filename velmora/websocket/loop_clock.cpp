/*
 * Implements the clock and timer interfaces on a libuv loop. The clock creates timers on its own
 * loop; each keeps its callback and is reached again through the handle's data pointer when libuv
 * fires.
 */
#include "websocket/loop_clock.h"

#include <utility>

#include "common/uv/uv_handle.h"
#include "websocket/callback_guard.h"

namespace discord {
namespace {

class UvLoopTimer final : public LoopTimer {
 public:
  // Passing this fills the handle's data pointer, which OnTimer casts back.
  explicit UvLoopTimer(uv_loop_t* loop) : timer_(loop, this) {}

  int Start(std::function<void()> callback, uint64_t timeout, uint64_t repeat) override {
    callback_ = std::move(callback);
    return timer_.Start(&UvLoopTimer::OnTimer, timeout, repeat);
  }

  void Stop() override { timer_.Stop(); }

 private:
  static void OnTimer(uv_timer_t* handle) {
    auto* self = static_cast<UvLoopTimer*>(handle->data);
    // The callback may restart or stop this timer; run a copy so that it outlives the call.
    std::function<void()> callback = self->callback_;
    GuardCallback("gateway timer", [&] { callback(); });
  }

  uv::UvTimer timer_;
  std::function<void()> callback_;
};

class UvLoopClock final : public LoopClock {
 public:
  explicit UvLoopClock(uv_loop_t* loop) : loop_(loop) {}

  // libuv caches this time per loop iteration, so it does not advance during a long callback.
  uint64_t Now() const override { return uv_now(loop_); }
  std::unique_ptr<LoopTimer> CreateTimer() override { return std::make_unique<UvLoopTimer>(loop_); }

 private:
  uv_loop_t* loop_;
};

}  // namespace

std::shared_ptr<LoopClock> CreateUvLoopClock(uv_loop_t* loop) {
  return std::make_shared<UvLoopClock>(loop);
}

}  // namespace discord
