/*
 * Runs timers on simulated time: starting one only stores its due time, and advance() moves the
 * clock from one due time to the next, calling callbacks on the caller's thread. Each timer shares
 * an entry with the clock, which holds it weakly, so a destroyed timer drops out.
 */
#include "discord_fake/manual_clock.h"

#include <algorithm>
#include <utility>

namespace discord_fake {
namespace {

class ManualTimer final : public discord::LoopTimer {
 public:
  ManualTimer(std::shared_ptr<ManualClock::Entry> entry, const ManualClock& clock)
      : entry_(std::move(entry)), clock_(clock) {}

  int Start(std::function<void()> callback, uint64_t timeout, uint64_t repeat) override {
    entry_->active = true;
    entry_->due = clock_.Now() + timeout;
    entry_->repeat = repeat;
    entry_->callback = std::move(callback);
    return 0;
  }
  void Stop() override { entry_->active = false; }

 private:
  std::shared_ptr<ManualClock::Entry> entry_;
  const ManualClock& clock_;
};

}  // namespace

std::unique_ptr<discord::LoopTimer> ManualClock::CreateTimer() {
  auto entry = std::make_shared<Entry>();
  entries_.push_back(entry);
  return std::make_unique<ManualTimer>(std::move(entry), *this);
}

bool ManualClock::next_due(uint64_t* due) const {
  bool found = false;
  for (const auto& weak : entries_) {
    const auto entry = weak.lock();
    if (entry && entry->active && (!found || entry->due < *due)) {
      *due = entry->due;
      found = true;
    }
  }
  return found;
}

void ManualClock::advance(uint64_t milliseconds) {
  const uint64_t target = now_ + milliseconds;
  for (;;) {
    std::shared_ptr<Entry> earliest;
    for (const auto& weak : entries_) {
      const auto entry = weak.lock();
      // The comparison is strict, so of timers due together the one created first runs first.
      if (entry && entry->active && entry->due <= target &&
          (!earliest || entry->due < earliest->due)) {
        earliest = entry;
      }
    }
    if (!earliest) break;
    // With a due time of 100, a lateness of 5 and a repeat of 50, the clock reads 105 and the next
    // run is due at 155.
    now_ = earliest->due + (lateness_ ? lateness_() : 0);
    // The entry is updated before the callback runs, so a Start() or Stop() made inside it has the
    // last word.
    if (earliest->repeat > 0) {
      earliest->due = now_ + earliest->repeat;
    } else {
      earliest->active = false;
    }
    // A copy: the callback may restart, stop or destroy its own timer.
    std::function<void()> callback = earliest->callback;
    callback();
    if (observer_) observer_(now_);
  }
  // Lateness may have carried the clock past the target, and it must not be set back.
  now_ = std::max(now_, target);
  std::erase_if(entries_, [](const std::weak_ptr<Entry>& weak) { return weak.expired(); });
}

}  // namespace discord_fake
