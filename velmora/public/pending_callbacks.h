// The process's one queue of callbacks for the caller of the exported interface.
//
// Library threads append entries; Discord_RunCallbacks runs everything appended before it, on
// the caller's thread, first to last, with no lock held, so a callback may call any exported
// function. A caller's user data travels in a UserDataHolder: when its last copy goes, its free
// function is queued like a callback, so it runs in a later Discord_RunCallbacks than every
// callback that used the user data. Discord_ResetCallbacks drops the queued entries unrun and
// disarms their holders, whose free functions then never run.
//
// Entries carry a discard function that releases what their data owns (records, result objects,
// text copies) when they are dropped unrun. Once the process has begun its exit the queue
// discards what it holds and every entry point does nothing: the application's bridge, and the
// library's own threads, may still call in while the process quits.
#pragma once

#include <atomic>
#include <memory>

#include "public/cvelmora.h"

namespace discord::cvelmora {

using EntryFunction = void (*)(void* data);

class UserDataHolder {
 public:
  // An empty holder: no user data, nothing to free.
  UserDataHolder() = default;
  // A holder that will queue `freeFn(userData)` once its last copy goes; `freeFn` may be null.
  UserDataHolder(void* userData, Discord_FreeFn freeFn);

  void* UserData() const { return inner_ ? inner_->userData : nullptr; }
  // Its free function will never run.
  void Disarm() const;

 private:
  struct UserDataInner {
    UserDataInner(void* data, Discord_FreeFn fn) : userData(data), freeFn(fn) {}
    ~UserDataInner();
    void* userData;
    Discord_FreeFn freeFn;
    std::atomic<bool> armed{true};
  };

  std::shared_ptr<UserDataInner> inner_;
};

// Appends {function, data, holder} to the queue; any thread. `discard` (may be null) releases
// `data` when the entry is dropped unrun. After the process began its exit the entry is
// discarded at once.
void PostAsyncCallback(EntryFunction function, void* data, UserDataHolder holder,
                       EntryFunction discard) noexcept;

// Empties the queue for good, dropping its entries unrun with no free function: from then on
// posting discards, and running and resetting do nothing. Runs at process exit.
void ShutdownPendingCallbacks() noexcept;

// True once Discord_SetFreeThreaded was called.
bool IsFreeThreaded() noexcept;

}  // namespace discord::cvelmora
