#include "runtime/long_work.h"

#include <system_error>

namespace runtime {

bool LongWork::start(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  reap_ended();
  const std::uint64_t id = next_id_++;
  try {
    // The thread cannot mark itself ended before it is filed: it needs mutex_ for that.
    threads_.emplace(id, std::thread([this, id, job = std::move(job)] {
                       job();
                       std::lock_guard ended(mutex_);
                       ended_.push_back(id);
                     }));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void LongWork::reap_ended() {
  for (std::uint64_t id : ended_) {
    auto found = threads_.find(id);
    if (found == threads_.end()) continue;
    // It has only its return left after marking itself ended.
    found->second.join();
    threads_.erase(found);
  }
  ended_.clear();
}

void LongWork::join_all() {
  std::map<std::uint64_t, std::thread> running;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    running.swap(threads_);
    ended_.clear();
  }
  for (auto& [id, thread] : running) thread.join();
}

}  // namespace runtime
