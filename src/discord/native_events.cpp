#include "discord/native_events.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "bridge/parvela_discord_bridge.h"
#include "discord/errors.h"
#include "discord/models/chat_enums.h"
#include "files/utf8.h"
#include "models/json_document.h"

namespace discord::client {
namespace {

constexpr std::string_view kInvalidPayload = R"({"invalidPayload":true})";

// The library's text for an HTTP request it stopped waiting on, with no HTTP answer. The
// message may have reached Discord all the same, so the send ends unconfirmed, exactly as when
// the application's own wait runs out first: both waits are 30 seconds, and whichever ends
// first, the user is told the same.
constexpr std::string_view kLibraryTimeOut = "Request timed out";

bool went_unanswered(const models::NativeMessageEvent& event) {
  return event.http_status.value_or(0) == 0 && event.message == kLibraryTimeOut;
}

// The payload as the page receives it, and the parsed value when the text was JSON.
struct Payload {
  std::string json;
  std::optional<nlohmann::json> value;
};

Payload parse_payload(std::string_view text) {
  auto document = ::models::json::parse_document(text);
  if (!document) return {std::string(kInvalidPayload), std::nullopt};
  // nlohmann::json keeps object members sorted by key bytes and prints numbers shortest.
  std::string json = document->value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return {std::move(json), std::move(document->value)};
}

bool member_is(const std::optional<nlohmann::json>& value, std::string_view key,
               std::initializer_list<std::string_view> words) {
  if (!value || !value->is_object()) return false;
  const auto found = value->find(key);
  if (found == value->end() || !found->is_string()) return false;
  const auto& text = found->get_ref<const std::string&>();
  return std::find(words.begin(), words.end(), text) != words.end();
}

// The bridge state number that a connection-state event reports; 0 for none it knows.
std::int32_t reported_state(const std::optional<nlohmann::json>& value) {
  for (std::int32_t state = PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED;
       state <= PARVELA_DISCORD_BRIDGE_STATE_ERROR; ++state) {
    if (member_is(value, "state", {models::kConnectionStateWords[state]})) return state;
  }
  return 0;
}

void move_deadline(CallbackContext& context, const models::NativeMessageEvent& event) {
  const double seconds =
      std::clamp(static_cast<double>(event.retry_after_seconds.value_or(1.0f)), 1.0,
                 double{PARVELA_DISCORD_BRIDGE_LONGEST_RETRY_AFTER_SECONDS});
  auto deadline = context.rate_limited_until->lock();
  if (!deadline) return;
  **deadline = context.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
}

double retry_after(const models::NativeMessageEvent& event) {
  return event.retry_after_seconds ? models::widen_shortest(*event.retry_after_seconds) : 0.0;
}

SendAnswer answer_for(const models::NativeMessageEvent& event, std::int32_t kind) {
  if (kind == PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_SENT) {
    if (!event.message_id) {
      return tl::unexpected(errors::native("Discord did not return a message ID."));
    }
    std::optional<double> retry;
    if (event.retry_after_seconds) retry = models::widen_shortest(*event.retry_after_seconds);
    return models::DiscordSendResult{*event.message_id, retry};
  }
  if (kind == PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED || event.http_status == 429) {
    return tl::unexpected(
        error::AppError(errors::kRateLimited, "Discord temporarily limited message sending.")
            .context("retryAfterSeconds", retry_after(event)));
  }
  if (went_unanswered(event)) return tl::unexpected(errors::send_timeout());
  return tl::unexpected(
      error::AppError(errors::kMessageFailed,
                      event.message.value_or("Discord refused the direct message."))
          .recoverable(event.retryable)
          .context("discordErrorCode", std::int64_t{event.error_code.value_or(0)}));
}

void handle(CallbackContext& context, std::int32_t kind, std::string_view text) {
  const char* name = event_name(kind);
  if (name == nullptr) return;
  Payload payload = parse_payload(text);

  if (kind == PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE) {
    const std::int32_t state = reported_state(payload.value);
    if (state == PARVELA_DISCORD_BRIDGE_STATE_REFRESHING ||
        state == PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING) {
      context.saved_session->begin();
    }
    if (state != 0) context.requested_state->settle(state);
  }
  if (kind == PARVELA_DISCORD_BRIDGE_EVENT_AUTH_REQUIRED &&
      member_is(payload.value, "reason",
                {"tokenRejected", "sessionExpired", "tokenExchangeFailed"})) {
    std::lock_guard lock(context.saved_session->mutex);
    context.saved_session->written.reset();
    context.saved_session->stored = false;
    (void)context.credentials->remove(refresh_token_account());
  }

  context.app->emit(name, payload.json);

  if (kind < PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_SENT ||
      kind > PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED) {
    return;
  }
  auto event = models::read_native_message_event(text);
  // An answer that cannot be read answers nothing; its send runs into its time-out.
  if (!event) return;
  if (kind == PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED) move_deadline(context, *event);
  complete_pending(context, *event, kind);
}

}  // namespace

const char* event_name(std::int32_t kind) {
  switch (kind) {
    case PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE:
      return "discord://connection-changed";
    case PARVELA_DISCORD_BRIDGE_EVENT_FRIENDS:
      return "discord://friends-updated";
    case PARVELA_DISCORD_BRIDGE_EVENT_USER:
      return "discord://presence-updated";
    case PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_SENT:
      return "discord://message-sent";
    case PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_FAILED:
      return "discord://message-failed";
    case PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED:
      return "discord://rate-limited";
    case PARVELA_DISCORD_BRIDGE_EVENT_AUTH_REQUIRED:
      return "discord://auth-required";
    case PARVELA_DISCORD_BRIDGE_EVENT_CURRENT_USER:
      return "discord://current-user-updated";
    default:
      return nullptr;
  }
}

void complete_pending(CallbackContext& context, const models::NativeMessageEvent& event,
                      std::int32_t kind) {
  std::optional<runtime::OneShotSender<SendAnswer>> sender;
  {
    auto pending = context.pending_sends->lock();
    if (!pending) return;
    auto found = (*pending)->find(event.request_id);
    if (found == (*pending)->end()) return;
    sender.emplace(std::move(found->second));
    (*pending)->erase(found);
  }
  sender->send(answer_for(event, kind));
}

void native_event_callback(void* context, std::int32_t kind, const std::uint8_t* json,
                           std::size_t length) noexcept {
  if (context == nullptr || json == nullptr) return;
  try {
    // The bridge writes valid UTF-8; should a byte slip through all the same, the answer is
    // still worth more than its spelling.
    const std::string text =
        files::utf8::lossy(std::string_view(reinterpret_cast<const char*>(json), length));
    handle(*static_cast<CallbackContext*>(context), kind, text);
  } catch (...) {
    // Nothing may unwind into the bridge; the event is lost, a waiting send times out.
  }
}

}  // namespace discord::client
