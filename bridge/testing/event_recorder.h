#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/parvela_discord_bridge.h"

// What the bridge's tests, over the stand-in library and over the real one, share.
namespace bridge_testing {

// One event from the bridge: its kind and its JSON text.
using Event = std::pair<int, std::string>;

// A copy of a text the bridge handed out, which is then given back to it.
inline std::string take(BridgeString text) {
  std::string copy(reinterpret_cast<const char*>(text.data), text.len);
  parvela_discord_bridge_free_string(text);
  return copy;
}

// Keeps every event the bridge sends, in order, for a test to look at or wait on; waits are
// bounded so that a missing event fails the test instead of hanging it.
class EventRecorder {
 public:
  // The bridge's event callback, with the recorder as its context.
  static void on_event(void* context, int32_t kind, const uint8_t* json, size_t len) {
    auto* self = static_cast<EventRecorder*>(context);
    {
      std::lock_guard lock(self->mutex_);
      self->events_.emplace_back(kind, std::string(reinterpret_cast<const char*>(json), len));
    }
    self->changed_.notify_all();
    self->hook_(kind);
  }

  // Waits until at least `count` events have arrived; returns all of them.
  std::vector<Event> wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kBound, [&] { return events_.size() >= count; });
    return events_;
  }

  // Waits for an event that matches; its position, or -1.
  int wait_for(const std::function<bool(const Event&)>& match) {
    std::unique_lock lock(mutex_);
    int found = -1;
    changed_.wait_for(lock, kBound, [&] {
      const auto at = std::find_if(events_.begin(), events_.end(), match);
      if (at == events_.end()) return false;
      found = static_cast<int>(at - events_.begin());
      return true;
    });
    return found;
  }
  int wait_for(const Event& event) {
    return wait_for([&](const Event& e) { return e == event; });
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Runs on the bridge's thread after each event is kept.
  std::function<void(int)> hook_ = [](int) {};

 private:
  static constexpr std::chrono::seconds kBound{30};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace bridge_testing
