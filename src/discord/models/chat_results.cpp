/*
 * Turns four chat result records into JSON objects for the page. Each overload replaces whatever
 * `out` held with a fresh object and then adds its keys one by one, so a key is present even when
 * its value is absent and becomes null. The overloads share no state and cannot report a failure.
 */
#include "discord/models/chat_results.h"

namespace discord::models {

using ::models::Json;
using ::models::optional_json;

void to_json(Json& out, const DiscordSdkStatus& status) {
  out = Json::object();
  out["available"] = status.available;
  out["configured"] = status.configured;
  out["buildMode"] = status.build_mode;
  out["sdkVersion"] = optional_json(status.sdk_version);
  out["applicationIdConfigured"] = status.application_id_configured;
  out["redirectUri"] = status.redirect_uri;
  out["connectionState"] = status.connection_state;
  out["message"] = status.message;
  out["sessionSaved"] = status.session_saved;
}

void to_json(Json& out, const DiscordRateLimitState& state) {
  out = Json::object();
  out["limited"] = state.limited;
  // The flag decides first: a record with `limited` false and 30 seconds still set writes null, so
  // the page never sees a wait without a limit.
  out["retryAfterSeconds"] =
      state.limited && state.retry_after_seconds ? Json(*state.retry_after_seconds) : Json(nullptr);
}

void to_json(Json& out, const DiscordSendResult& result) {
  out = Json::object();
  out["messageId"] = result.message_id;
  out["retryAfterSeconds"] =
      result.retry_after_seconds ? Json(*result.retry_after_seconds) : Json(nullptr);
}

void to_json(Json& out, const SendDropToDiscordOutcome& outcome) {
  out = Json::object();
  out["sent"] = outcome.sent;
  out["recipientId"] = outcome.recipient_id;
  out["recipientDisplayName"] = outcome.recipient_display_name;
  out["messageId"] = optional_json(outcome.message_id);
  // The upload is dereferenced only when present.
  out["upload"] = outcome.upload ? Json(*outcome.upload) : Json(nullptr);
  out["errorCode"] = optional_json(outcome.error_code);
  out["errorMessage"] = optional_json(outcome.error_message);
}

}  // namespace discord::models
