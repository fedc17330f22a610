#include "public/pending_callbacks.h"

#include <mutex>
#include <utility>
#include <vector>

#include "public/c_interop.h"

namespace discord::cvelmora {
namespace {

struct PendingCallbacksEntry {
  EntryFunction function;
  void* data;
  EntryFunction discard;
  UserDataHolder holder;
};

// Plain atomics are trivially destructible: they stay readable while the process exits.
std::atomic<bool> shutdownCompleted{false};
std::atomic<bool> isCVelmoraFreeThreaded{false};

void DiscardAll(std::vector<PendingCallbacksEntry>& entries) noexcept {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->discard != nullptr) {
      it->discard(it->data);
    }
    it->holder = UserDataHolder();
  }
  entries.clear();
}

class PendingCallbacksQueue {
 public:
  void Post(PendingCallbacksEntry entry) noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!shutdownCompleted.load()) {
        try {
          pending_.push_back(std::move(entry));
          return;
        } catch (...) {
          ReportCaught("PostAsyncCallback");
        }
      }
    }
    // Not queued: the process is exiting, or the list could not grow.
    entry.holder.Disarm();
    std::vector<PendingCallbacksEntry> dropped;
    dropped.push_back(std::move(entry));
    DiscardAll(dropped);
  }

  void Run() noexcept {
    if (shutdownCompleted.load() || runnerActive_.exchange(true)) {
      return;  // exiting, or another Discord_RunCallbacks is under way
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::swap(running_, pending_);
    }
    for (PendingCallbacksEntry& entry : running_) {
      try {
        entry.function(entry.data);
      } catch (...) {
        ReportCaught("Discord_RunCallbacks");
      }
    }
    // Releases that end a holder queue its free function for the next call.
    for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
      it->holder = UserDataHolder();
    }
    running_.clear();
    runnerActive_.store(false);
  }

  void Reset() noexcept { DropPending(false); }

  // At process exit: nothing queued runs any more, and no free function.
  void Shutdown() noexcept { DropPending(true); }

 private:
  void DropPending(bool shutdown) noexcept {
    std::vector<PendingCallbacksEntry> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (shutdownCompleted.load()) {
        return;
      }
      if (shutdown) {
        shutdownCompleted.store(true);
      }
      for (PendingCallbacksEntry& entry : pending_) {
        entry.holder.Disarm();
      }
      dropped.swap(pending_);
    }
    DiscardAll(dropped);
  }

  std::vector<PendingCallbacksEntry> running_;  // the active runner's only
  std::atomic<bool> runnerActive_{false};
  std::mutex mutex_;
  std::vector<PendingCallbacksEntry> pending_;
};

// Never destroyed: threads may still post while the process exits, after static destructors
// ran. The exit hook below empties it instead.
PendingCallbacksQueue& Queue() {
  static PendingCallbacksQueue* queue = new PendingCallbacksQueue();
  return *queue;
}

struct QueueExitHook {
  QueueExitHook() { Queue(); }
  ~QueueExitHook() { ShutdownPendingCallbacks(); }
} queueExitHook;

}  // namespace

void ShutdownPendingCallbacks() noexcept;

UserDataHolder::UserDataHolder(void* userData, Discord_FreeFn freeFn)
    : inner_(std::make_shared<UserDataInner>(userData, freeFn)) {}

void UserDataHolder::Disarm() const {
  if (inner_) {
    inner_->armed.store(false);
  }
}

UserDataHolder::UserDataInner::~UserDataInner() {
  if (armed.load() && freeFn != nullptr) {
    PostAsyncCallback(freeFn, userData, UserDataHolder(), nullptr);
  }
}

void PostAsyncCallback(EntryFunction function, void* data, UserDataHolder holder,
                       EntryFunction discard) noexcept {
  Queue().Post(PendingCallbacksEntry{function, data, discard, std::move(holder)});
}

void ShutdownPendingCallbacks() noexcept { Queue().Shutdown(); }

bool IsFreeThreaded() noexcept { return isCVelmoraFreeThreaded.load(std::memory_order_relaxed); }

}  // namespace discord::cvelmora

using discord::cvelmora::Queue;

extern "C" {

void Discord_RunCallbacks() noexcept { Queue().Run(); }

void Discord_ResetCallbacks() noexcept { Queue().Reset(); }

void Discord_SetFreeThreaded() noexcept { discord::cvelmora::isCVelmoraFreeThreaded.store(true); }

}  // extern "C"
