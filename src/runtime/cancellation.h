#pragma once

#include <stop_token>

namespace runtime {

// A shared cancellation flag for one job. Copies observe and fire the same state, so the
// command that starts a job and the command that cancels it each hold a copy. Cancelling is
// idempotent and cannot be undone. Work that must wake up on cancellation registers a
// std::stop_callback on stop_token(); the callback runs on the cancelling thread (or at once
// when registered after the fact), so it must only signal, never block.
class CancellationToken {
 public:
  // Out of line: g++ 12 warns falsely (maybe-uninitialized) on an inlined std::stop_source().
  CancellationToken();

  void cancel() const noexcept { source_.request_stop(); }
  bool is_cancelled() const noexcept { return source_.stop_requested(); }
  std::stop_token stop_token() const noexcept { return source_.get_token(); }

 private:
  // mutable: firing the shared state does not change which state this copy refers to.
  mutable std::stop_source source_;
};

}  // namespace runtime
