#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "discord/models/chat_enums.h"
#include "models/json_text.h"
#include "models/upload.h"

// Chat records that only go out to the page, as command results. Absent values are written as
// null, never left out.
namespace discord::models {

struct DiscordSdkStatus {
  bool available = false;
  bool configured = false;
  std::string build_mode{};
  std::optional<std::string> sdk_version{};
  bool application_id_configured = false;
  std::string redirect_uri{};
  DiscordConnectionState connection_state = DiscordConnectionState::sdkUnavailable;
  std::string message{};
  // A signed-in session is kept in the keychain: connecting resumes it, without the browser.
  // Set also while Discord cannot be reached, when it tells a kept session from none.
  bool session_saved = false;

  friend bool operator==(const DiscordSdkStatus&, const DiscordSdkStatus&) = default;
};

// `retry_after_seconds` is absent whenever `limited` is false.
struct DiscordRateLimitState {
  bool limited = false;
  std::optional<std::uint64_t> retry_after_seconds{};

  friend bool operator==(const DiscordRateLimitState&, const DiscordRateLimitState&) = default;
};

// A delivered direct message.
struct DiscordSendResult {
  std::string message_id{};
  std::optional<double> retry_after_seconds{};  // as the bridge reported it

  friend bool operator==(const DiscordSendResult&, const DiscordSendResult&) = default;
};

// How one send-a-drop attempt ended once its message existed.
struct SendDropToDiscordOutcome {
  bool sent = false;
  std::string recipient_id{};
  std::string recipient_display_name{};
  std::optional<std::string> message_id{};
  std::optional<::models::UploadResult> upload{};
  std::optional<std::string> error_code{};
  std::optional<std::string> error_message{};

  friend bool operator==(const SendDropToDiscordOutcome&,
                         const SendDropToDiscordOutcome&) = default;
};

// {"available","configured","buildMode","sdkVersion","applicationIdConfigured","redirectUri",
//  "connectionState","message","sessionSaved"}.
void to_json(::models::Json& out, const DiscordSdkStatus& status);
// {"limited","retryAfterSeconds"}.
void to_json(::models::Json& out, const DiscordRateLimitState& state);
// {"messageId","retryAfterSeconds"}.
void to_json(::models::Json& out, const DiscordSendResult& result);
// {"sent","recipientId","recipientDisplayName","messageId","upload","errorCode","errorMessage"}.
void to_json(::models::Json& out, const SendDropToDiscordOutcome& outcome);

}  // namespace discord::models
