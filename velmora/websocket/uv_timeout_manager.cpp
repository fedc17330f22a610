/*
 * Runs a callback once after a delay on a libuv loop, creating a timer per run and dropping it on
 * stop or firing.
 */
#include "websocket/uv_timeout_manager.h"

#include <utility>

#include "websocket/callback_guard.h"

namespace discord {

UvTimeoutManager::UvTimeoutManager(uv_loop_t* loop) : loop_(loop) {}

UvTimeoutManager::~UvTimeoutManager() { Stop(); }

void UvTimeoutManager::SetTimeoutCallback(std::function<void()> callback) {
  // Calling an empty std::function would throw, so a no-op takes its place.
  timeoutFiredCallback_ = callback ? std::move(callback) : [] {};
}

void UvTimeoutManager::Start(uint64_t milliseconds) {
  if (running_) {
    return;
  }
  running_ = true;
  timer_ = std::make_unique<uv::UvTimer>(loop_, this);
  timer_->Start(&OnTimer, milliseconds, 0);
}

void UvTimeoutManager::Stop() {
  if (running_ && timer_ != nullptr) {
    timer_->Stop();
    timer_.reset();
    running_ = false;
  }
}

void UvTimeoutManager::OnTimer(uv_timer_t* timer) {
  auto* self = static_cast<UvTimeoutManager*>(timer->data);
  if (self == nullptr || !self->running_) {
    return;
  }
  // Disarmed before the callback runs, so that the callback can call Start again without being
  // ignored as already running.
  self->Stop();
  GuardCallback("Time-out callback", [self] { self->timeoutFiredCallback_(); });
}

}  // namespace discord
