// Owning wrappers of libuv handles. Loop thread only.
//
// A wrapper allocates its handle, initialises it on the owner's loop with the owner as user
// data, and on destruction begins libuv's close protocol: the handle's memory is freed in the
// close callback one loop pass later, while the wrapper itself is gone at once. Closing stops an
// active timer (its callback never runs again) and ends outstanding work on a stream. Wrappers
// must be destroyed before their loop closes.
#pragma once

#include <uv.h>

#include <cstdint>
#include <cstdlib>

#include "common/checks.h"

namespace discord::uv {

// Close callback of every handle the library allocated with malloc.
void DeleteHandle(uv_handle_t* handle);

template <typename H>
class UvHandle {
 public:
  virtual ~UvHandle() {
    if (handle_ == nullptr) {
      return;
    }
    if (initialised_) {
      uv_close(reinterpret_cast<uv_handle_t*>(handle_), &DeleteHandle);
    } else {
      std::free(handle_);
    }
  }
  UvHandle(const UvHandle&) = delete;
  UvHandle& operator=(const UvHandle&) = delete;

  H* Get() const { return handle_; }
  // The initialisation's result, afterwards that of the last operation that reports one.
  int Status() const { return status_; }

 protected:
  explicit UvHandle(void* owner) : handle_(static_cast<H*>(std::malloc(sizeof(H)))) {
    DISCORD_CHECK(handle_ != nullptr);
    handle_->data = owner;
  }

  // Records the result of the handle's initialisation.
  void Initialised(int rc, void* owner) {
    status_ = rc;
    initialised_ = rc == 0;
    handle_->data = owner;
  }

  H* handle_;
  int status_ = 0;

 private:
  bool initialised_ = false;
};

class UvTimer final : public UvHandle<uv_timer_t> {
 public:
  UvTimer(uv_loop_t* loop, void* owner);

  // `callback` gets the timer handle; the owner is its user data. `timeout` and `repeat` in
  // milliseconds, repeat 0 meaning once. Once a stored status is negative the timer is never
  // touched again: Start returns that status, Stop/Again/SetRepeat do nothing, GetRepeat is 0.
  int Start(uv_timer_cb callback, uint64_t timeout, uint64_t repeat);
  void Stop();
  void Again();
  void SetRepeat(uint64_t repeat);
  uint64_t GetRepeat() const;
};

class UvTcp final : public UvHandle<uv_tcp_t> {
 public:
  UvTcp(uv_loop_t* loop, void* owner);
};

class UvPipe final : public UvHandle<uv_pipe_t> {
 public:
  UvPipe(uv_loop_t* loop, void* owner, bool ipc);
};

}  // namespace discord::uv
