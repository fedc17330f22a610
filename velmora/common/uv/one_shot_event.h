// A one-shot signal between two threads whose memory outlives both sides' use of it: the
// waiting side may return and go away while the signalling side is still inside Signal().
// Hold it by shared_ptr on both sides.
#pragma once

#include <condition_variable>
#include <mutex>

namespace discord::uv {

class OneShotEvent {
 public:
  void Signal() {
    {
      std::lock_guard lock(mutex_);
      signalled_ = true;
    }
    condition_.notify_all();
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return signalled_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_ = false;
};

}  // namespace discord::uv
