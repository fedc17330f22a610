// A one-shot time-out on the loop: Start arms it, Stop or the firing disarms it.
//
// Each run uses a timer of its own, so a run stopped inside the callback of an earlier one can
// never fire late. Start while running is ignored. Loop thread only.
#pragma once

#include <uv.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "common/uv/uv_handle.h"

namespace discord {

class UvTimeoutManager {
 public:
  explicit UvTimeoutManager(uv_loop_t* loop);
  ~UvTimeoutManager();
  UvTimeoutManager(const UvTimeoutManager&) = delete;
  UvTimeoutManager& operator=(const UvTimeoutManager&) = delete;

  void SetTimeoutCallback(std::function<void()> callback);
  void Start(uint64_t milliseconds);
  void Stop();
  bool Running() const { return running_; }

 private:
  static void OnTimer(uv_timer_t* timer);

  bool running_ = false;
  uv_loop_t* loop_;
  std::unique_ptr<uv::UvTimer> timer_;
  std::function<void()> timeoutFiredCallback_ = [] {};
};

}  // namespace discord
