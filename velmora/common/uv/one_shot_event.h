// A one-shot signal between two threads whose memory outlives both sides' use of it: the
// waiting side may return and go away while the signalling side is still inside Signal().
// Hold it by shared_ptr on both sides.
//
// A semaphore rather than a mutex and condition variable: the waiter wakes owning nothing,
// where a condition variable hands it back a mutex marked contended, whose release costs one
// more system call on every blocking round trip.
#pragma once

#include <semaphore.h>

#include <cerrno>

namespace discord::uv {

class OneShotEvent {
 public:
  // Cannot fail: a private semaphore starting at zero.
  OneShotEvent() { sem_init(&semaphore_, 0, 0); }
  ~OneShotEvent() { sem_destroy(&semaphore_); }
  OneShotEvent(const OneShotEvent&) = delete;
  OneShotEvent& operator=(const OneShotEvent&) = delete;

  void Signal() { sem_post(&semaphore_); }

  // Returns once Signal() has been called, and at once on every later call.
  void Wait() {
    while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
    // Put back what was taken, so the event stays signalled; no one sleeps on it any more, so
    // this makes no system call.
    sem_post(&semaphore_);
  }

 private:
  sem_t semaphore_;
};

}  // namespace discord::uv
