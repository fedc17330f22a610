/*
 * Sets up timer, TCP and pipe handles and guards the timer calls. Each constructor passes libuv's
 * result to Initialised, which decides whether destruction closes the handle or merely frees it.
 */
#include "common/uv/uv_handle.h"

namespace discord::uv {

void DeleteHandle(uv_handle_t* handle) { std::free(handle); }

UvTimer::UvTimer(uv_loop_t* loop, void* owner) : UvHandle(owner) {
  Initialised(uv_timer_init(loop, handle_), owner);
}

int UvTimer::Start(uv_timer_cb callback, uint64_t timeout, uint64_t repeat) {
  // A negative status sticks: after one failed Again, for example, every later Start returns
  // UV_EINVAL without reaching libuv.
  if (status_ < 0) {
    return status_;
  }
  status_ = uv_timer_start(handle_, callback, timeout, repeat);
  return status_;
}

void UvTimer::Stop() {
  if (status_ >= 0) {
    status_ = uv_timer_stop(handle_);
  }
}

void UvTimer::Again() {
  if (status_ >= 0) {
    status_ = uv_timer_again(handle_);
  }
}

void UvTimer::SetRepeat(uint64_t repeat) {
  if (status_ >= 0) {
    uv_timer_set_repeat(handle_, repeat);
  }
}

uint64_t UvTimer::GetRepeat() const { return status_ < 0 ? 0 : uv_timer_get_repeat(handle_); }

UvTcp::UvTcp(uv_loop_t* loop, void* owner) : UvHandle(owner) {
  Initialised(uv_tcp_init(loop, handle_), owner);
}

UvPipe::UvPipe(uv_loop_t* loop, void* owner, bool ipc) : UvHandle(owner) {
  Initialised(uv_pipe_init(loop, handle_, ipc ? 1 : 0), owner);
}

}  // namespace discord::uv
