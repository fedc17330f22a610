#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <tl/expected.hpp>

#include "app/app_handle.h"
#include "discord/models/chat_results.h"
#include "error/app_error.h"
#include "runtime/guarded.h"
#include "runtime/oneshot.h"
#include "secrets/credential_store.h"
#include "util/sha256.h"

namespace discord::client {

// The keychain account of the saved Discord session (the refresh token).
inline constexpr std::string_view kRefreshTokenNamespace = "discord-chat";
inline constexpr std::string_view kRefreshTokenName = "refresh-token";
std::string refresh_token_account();  // "discord-chat:refresh-token"

// The monotonic clock the rate-limit deadline is measured on; tests replace it.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The answer to one direct message: its result, or why it was not delivered.
using SendAnswer = tl::expected<models::DiscordSendResult, error::AppError>;

// Direct messages waiting for the bridge's answer: request id to the sending half of the reply
// channel of the waiting send. An entry is removed by exactly one party (the answer, the send's
// own refusal or time-out, or a disconnect), which then answers it or drops it.
using PendingSends =
    runtime::Guarded<std::unordered_map<std::string, runtime::OneShotSender<SendAnswer>>>;

// Sending is rate limited until this instant; absent when it is not.
using RateLimitDeadline = runtime::Guarded<std::optional<std::chrono::steady_clock::time_point>>;

// What this process knows of the session saved in the keychain: the SHA-256 of the refresh
// token it last wrote (never the token itself), absent when it wrote none since the session
// was last reset. `mutex` is held across every keychain write or deletion of the session
// together with the bridge calls that decide it, so a write that read a token before a
// disconnect or a rejected session cannot land after the deletion and bring the token back.
struct SavedSession {
  std::mutex mutex;
  std::optional<util::Sha256::Digest> written;  // guarded by mutex
  // True from a disconnect until the next sign-in or resume starts: whatever token the bridge
  // still holds while its disconnect completes belongs to the session the user ended.
  bool ended = false;  // guarded by mutex
  // Whether the keychain holds a session to resume, as this process last read or wrote it (it
  // is the account's only writer). Kept here so that a status never waits on the keychain.
  bool stored = false;  // guarded by mutex

  // A new session starts: its token is written at the next connected status, even if it is the
  // one written before.
  void begin() {
    std::lock_guard lock(mutex);
    written.reset();
    ended = false;
  }
};

// A state the facade has asked the bridge for and the bridge has not reported yet. The bridge
// moves on its worker a moment after the request returns; until it reports the state asked for,
// every caller is told that state, so the answer to a connect or a disconnect, every status read
// after it and the event that follows all agree. Bridge state numbers; 0 when none is awaited.
class RequestedState {
 public:
  // Read before the bridge's own state: once a report has cleared it, the bridge is there.
  std::int32_t awaited() const { return state_.load(); }
  void request(std::int32_t state) { state_.store(state); }
  // The bridge reported `state`, or refused the request for it.
  void settle(std::int32_t state) { state_.compare_exchange_strong(state, 0); }

 private:
  std::atomic<std::int32_t> state_{0};
};

// What the client facade lends to the bridge as the context of every event call. Released only
// after the bridge has been destroyed, so the event function never sees it freed.
struct CallbackContext {
  app::AppHandlePtr app;
  std::shared_ptr<PendingSends> pending_sends;
  std::shared_ptr<RateLimitDeadline> rate_limited_until;
  std::shared_ptr<secrets::CredentialStore> credentials;
  std::shared_ptr<SavedSession> saved_session;
  std::shared_ptr<RequestedState> requested_state;
  Clock now;
};

}  // namespace discord::client
