// A small signal: listeners connected in order, fired synchronously on the firing thread.
//
// Connect answers an id (0, 1, 2, ... per event, never reused); Disconnect of that id removes
// the listener by moving the last one into its place, so after a removal the firing order is no
// longer the connection order. Disconnect of an unknown id (or -1, "not connected") does
// nothing. No lock: the owner connects, disconnects and fires on one thread, and a listener must
// not connect to or disconnect from the event that is calling it (take the listeners out with
// TakeSlots first for a one-shot event). Listeners receive the arguments as lvalues, so an event
// over a move-only type takes it by reference.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace discord {

template <typename... Args>
class Event {
 public:
  using Listener = std::function<void(Args...)>;
  struct Slot {
    int32_t id;
    Listener listener;
  };

  Event() { slots_.reserve(4); }

  int32_t Connect(Listener listener) {
    const int32_t id = nextId_++;
    slots_.push_back(Slot{id, std::move(listener)});
    return id;
  }

  void Disconnect(int32_t id) {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].id == id) {
        if (i + 1 != slots_.size()) {
          slots_[i] = std::move(slots_.back());
        }
        slots_.pop_back();
        return;
      }
    }
  }

  void operator()(Args... args) const {
    for (const Slot& slot : slots_) {
      slot.listener(args...);
    }
  }

  // Moves every listener out, leaving the event without listeners; ids keep counting.
  std::vector<Slot> TakeSlots() { return std::exchange(slots_, {}); }

  bool Empty() const { return slots_.empty(); }

 private:
  int32_t nextId_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace discord
