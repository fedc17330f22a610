#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app/app_handle.h"
#include "bridge/parvela_discord_bridge.h"
#include "discord/callback_context.h"
#include "discord/models/chat_records.h"
#include "discord/models/chat_results.h"
#include "error/app_error.h"
#include "secrets/credential_store.h"

namespace discord::client {

// The application's one handle on the chat service. It owns the native bridge, reads the
// bridge's texts into the chat records, and keeps what the commands and the bridge's event
// function share: the sends waiting for an answer, the rate-limit deadline and the saved session.
// Every bridge refusal becomes an AppError. Any thread may call it; no lock of its own is held
// across a bridge call except the saved session's, which the bridge never waits on.
//
// Released last of all (the application state holds it for the whole run): the bridge is
// destroyed and joined first, so no event can reach the lent context afterwards.
class DiscordClient {
 public:
  struct Options {
    // How long a send waits for the bridge's answer.
    std::chrono::milliseconds send_timeout{30'000};
    // The clock of the rate-limit deadline.
    Clock now = [] { return std::chrono::steady_clock::now(); };
  };

  // Reads PARVELA_DISCORD_APPLICATION_ID and PARVELA_DISCORD_REDIRECT_URI, creates the bridge
  // and, best effort, resumes the session saved in the keychain. Fails with
  // "DISCORD_APPLICATION_ID_INVALID", "DISCORD_REDIRECT_URI_INVALID" or
  // "DISCORD_BRIDGE_INIT_FAILED" (none recoverable); a missing or unreadable saved session only
  // leaves the client disconnected.
  //
  // The saved session is read on a thread of its own: the process's first keychain read opens
  // its Secret Service session, which the start need not wait for. Every method below that
  // reaches the bridge first waits until that session has been handed to it (or found
  // unusable), so the bridge sees the resume before anything a caller asks.
  static tl::expected<std::shared_ptr<DiscordClient>, error::AppError> create(
      app::AppHandlePtr app, std::shared_ptr<secrets::CredentialStore> credentials,
      Options options);
  static tl::expected<std::shared_ptr<DiscordClient>, error::AppError> create(
      app::AppHandlePtr app, std::shared_ptr<secrets::CredentialStore> credentials) {
    return create(std::move(app), std::move(credentials), Options{});
  }

  DiscordClient(const DiscordClient&) = delete;
  DiscordClient& operator=(const DiscordClient&) = delete;
  ~DiscordClient();

  // The build information, the connection state, whether a session is kept in the keychain and
  // a sentence for the user. While connected it also saves the bridge's refresh token when it
  // differs from the one last written; a failed write only changes the sentence. The state is
  // the one a connect or disconnect has just asked for until the bridge reports it, so every
  // caller sees one state.
  tl::expected<models::DiscordSdkStatus, error::AppError> status() const;
  // Resumes the session kept in the keychain, or else starts a sign-in; progress arrives as
  // events. While connected, signing in or resuming, it starts nothing and succeeds.
  tl::expected<void, error::AppError> connect() const;
  // Deletes the saved session, disconnects the bridge (which also ends a sign-in or a resume
  // under way), answers every waiting send with "DISCORD_NOT_CONNECTED" and lifts the rate
  // limit; returns the keychain's error, if any, after doing all that.
  tl::expected<void, error::AppError> disconnect() const;
  tl::expected<std::optional<models::DiscordUser>, error::AppError> current_user() const;
  tl::expected<models::DiscordCapabilities, error::AppError> capabilities() const;
  // As the bridge reported them: not yet marked as favourites nor sorted.
  tl::expected<std::vector<models::DiscordFriend>, error::AppError> friends() const;
  tl::expected<void, error::AppError> refresh_friends() const;
  tl::expected<void, error::AppError> open_message(std::string_view message_id) const;
  // Clears a deadline that has passed. Never fails.
  models::DiscordRateLimitState rate_limit_state() const;
  tl::expected<void, error::AppError> persist_session_if_needed() const;

  // Sends `message` (already neutralised) to `recipient_id` and waits for the bridge's answer,
  // at most the send time-out. Blocking: call it from a runtime worker.
  tl::expected<models::DiscordSendResult, error::AppError> send_text(
      std::string_view recipient_id, std::string_view message) const;

  ParvelaDiscordBridge* bridge() const {
    await_saved_session();
    return bridge_;
  }
  std::uint64_t application_id() const { return application_id_; }
  const std::string& redirect_uri() const { return redirect_uri_; }

 private:
  DiscordClient(std::uint64_t application_id, std::string redirect_uri,
                std::unique_ptr<CallbackContext> context, std::chrono::milliseconds send_timeout);

  // Hands the session kept in the keychain to the bridge; false when none is kept or the bridge
  // refused it.
  void start_resuming_saved_session();
  bool resume_saved_session() const;
  void await_saved_session() const;
  // The bridge's state, or the one asked of it that it has not reported yet.
  std::int32_t state() const;
  void answer_waiting_sends(const error::AppError& answer) const;
  std::optional<runtime::OneShotSender<SendAnswer>> take_pending(
      const std::string& request_id) const;

  const std::uint64_t application_id_;
  const std::string redirect_uri_;
  const std::chrono::milliseconds send_timeout_;
  // Lent to the bridge; outlives it (see the destructor).
  std::unique_ptr<CallbackContext> context_;
  ParvelaDiscordBridge* bridge_ = nullptr;
  // Ready once the saved session has been handed to the bridge; not valid when it was read on
  // the creating thread.
  std::shared_future<void> saved_session_resumed_;
};

}  // namespace discord::client
