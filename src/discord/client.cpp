#include "discord/client.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "discord/client_environment.h"
#include "discord/errors.h"
#include "discord/messages.h"
#include "discord/native_events.h"
#include "discord/native_string.h"
#include "discord/text_units.h"
#include "secrets/wipe.h"
#include "util/uuid.h"

namespace discord::client {
namespace {

// Wipes a secret copy however the scope is left.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& secret) : secret_(secret) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { secrets::wipe(secret_); }

 private:
  std::string& secret_;
};

// The payload rule: the getter's text as exactly one JSON value of the expected shape.
template <class Read>
auto read_payload(BridgeString value, Read&& read)
    -> tl::expected<typename decltype(read(std::string_view()))::value_type, error::AppError> {
  auto text = read_native_string(value);
  if (!text) return tl::unexpected(std::move(text.error()));
  auto record = read(*text);
  if (!record) {
    return tl::unexpected(
        error::AppError(errors::kNativePayload, "Discord returned an invalid native payload.")
            .internal_cause(std::move(record.error().message)));
  }
  return std::move(*record);
}

std::optional<util::Sha256::Digest> digest_of(std::string_view secret) {
  util::Sha256 hash;
  hash.update(secret);
  return hash.finish();
}

// The sentence beside the state. A kept session that could not be resumed is told apart from
// never having signed in: connecting again resumes it.
std::string status_message(models::DiscordConnectionState state, bool session_saved,
                           bool save_failed) {
  using State = models::DiscordConnectionState;
  switch (state) {
    case State::connected:
      return save_failed ? "Discord est connecté, mais la session n'a pas pu être enregistrée."
                         : "Discord est connecté.";
    case State::refreshing:
      return "Restauration de la session Discord\u2026";
    case State::authorizing:
      return "Autorisation Discord en cours\u2026";
    case State::disconnected:
    case State::error:
      if (session_saved) {
        return "La session Discord enregistrée n'a pas pu être rétablie. Connectez-vous pour "
               "réessayer.";
      }
      if (state == State::error) return "La connexion à Discord a échoué.";
      break;
    default:
      break;
  }
  return "La bibliothèque Discord est prête à se connecter.";
}

// A session that is up, or on its way up, which a connect must leave alone.
bool under_way(models::DiscordConnectionState state) {
  using State = models::DiscordConnectionState;
  return state == State::connected || state == State::authorizing || state == State::refreshing;
}

}  // namespace

std::string refresh_token_account() {
  return secrets::credential_account(kRefreshTokenNamespace, kRefreshTokenName);
}

tl::expected<std::shared_ptr<DiscordClient>, error::AppError> DiscordClient::create(
    app::AppHandlePtr app, std::shared_ptr<secrets::CredentialStore> credentials, Options options) {
  auto application_id = application_id_from(environment("PARVELA_DISCORD_APPLICATION_ID"));
  if (!application_id) return tl::unexpected(std::move(application_id.error()));
  auto redirect_uri = redirect_uri_from(environment("PARVELA_DISCORD_REDIRECT_URI"));
  if (!redirect_uri) return tl::unexpected(std::move(redirect_uri.error()));

  auto context = std::make_unique<CallbackContext>(CallbackContext{
      .app = std::move(app),
      .pending_sends = std::make_shared<PendingSends>(),
      .rate_limited_until = std::make_shared<RateLimitDeadline>(),
      .credentials = std::move(credentials),
      .saved_session = std::make_shared<SavedSession>(),
      .requested_state = std::make_shared<RequestedState>(),
      .now = std::move(options.now),
  });
  std::shared_ptr<DiscordClient> client(new DiscordClient(
      *application_id, std::move(*redirect_uri), std::move(context), options.send_timeout));
  if (client->bridge_ == nullptr) {
    return tl::unexpected(error::AppError(errors::kBridgeInitFailed,
                                          "The Discord native bridge could not be initialized.")
                              .recoverable(false));
  }
  client->start_resuming_saved_session();
  return client;
}

DiscordClient::DiscordClient(std::uint64_t application_id, std::string redirect_uri,
                             std::unique_ptr<CallbackContext> context,
                             std::chrono::milliseconds send_timeout)
    : application_id_(application_id),
      redirect_uri_(std::move(redirect_uri)),
      send_timeout_(send_timeout),
      context_(std::move(context)) {
  bridge_ = parvela_discord_bridge_create(application_id_, native_event_callback, context_.get());
}

DiscordClient::~DiscordClient() {
  await_saved_session();
  // Joins the bridge worker: no event call can follow, so the context may go after it.
  parvela_discord_bridge_destroy(bridge_);
}

void DiscordClient::start_resuming_saved_session() {
  try {
    saved_session_resumed_ =
        std::async(std::launch::async, [this] { (void)resume_saved_session(); }).share();
  } catch (const std::system_error&) {
    (void)resume_saved_session();  // no thread to spare: read it here
  }
}

void DiscordClient::await_saved_session() const {
  if (saved_session_resumed_.valid()) saved_session_resumed_.wait();
}

bool DiscordClient::resume_saved_session() const {
  auto saved = context_->credentials->get(refresh_token_account());
  // An unreadable keychain says nothing about the session: what was known of it stands.
  if (!saved) return false;
  if (!*saved) saved->emplace();  // none kept reads as the empty token
  std::string& token = **saved;
  WipeOnExit wipe(token);
  const bool usable = !token.empty() && token.find('\0') == std::string::npos;
  {
    SavedSession& session = *context_->saved_session;
    std::lock_guard lock(session.mutex);
    session.stored = usable;
  }
  if (!usable) return false;
  // A refresh replaces the refresh token, and the new one is saved only once the session is
  // connected: when the bridge still holds one, the saved one may already be spent.
  auto held = read_native_secret(parvela_discord_bridge_refresh_token(bridge_));
  if (!held) held.emplace();
  WipeOnExit wipe_held(*held);
  const std::string& newest =
      held->empty() || held->find('\0') != std::string::npos ? token : *held;
  RequestedState& requested = *context_->requested_state;
  requested.request(PARVELA_DISCORD_BRIDGE_STATE_REFRESHING);
  if (!parvela_discord_bridge_resume(bridge_, newest.c_str())) {
    // Refused: the client stays as it was, as with no session at all.
    requested.settle(PARVELA_DISCORD_BRIDGE_STATE_REFRESHING);
    return false;
  }
  return true;
}

std::int32_t DiscordClient::state() const {
  const std::int32_t awaited = context_->requested_state->awaited();
  return awaited != 0 ? awaited : parvela_discord_bridge_state(bridge_);
}

tl::expected<models::DiscordSdkStatus, error::AppError> DiscordClient::status() const {
  await_saved_session();
  auto info =
      read_payload(parvela_discord_bridge_build_info(bridge_), models::read_build_info_text);
  if (!info) return tl::unexpected(std::move(info.error()));
  const auto state = models::connection_state_from_bridge(this->state());
  const bool save_failed =
      state == models::DiscordConnectionState::connected && !persist_session_if_needed();
  bool session_saved = false;
  {
    SavedSession& session = *context_->saved_session;
    std::lock_guard lock(session.mutex);
    session_saved = session.stored;
  }
  return models::DiscordSdkStatus{
      .available = parvela_discord_bridge_is_available(bridge_),
      .configured = true,
      .build_mode = std::move(info->mode),
      .sdk_version = std::move(info->sdk_version),
      .application_id_configured = true,
      .redirect_uri = redirect_uri_,
      .connection_state = state,
      .message = status_message(state, session_saved, save_failed),
      .session_saved = session_saved,
  };
}

tl::expected<void, error::AppError> DiscordClient::persist_session_if_needed() const {
  await_saved_session();
  SavedSession& session = *context_->saved_session;
  std::lock_guard lock(session.mutex);
  auto token = read_native_secret(parvela_discord_bridge_refresh_token(bridge_));
  if (!token) return tl::unexpected(std::move(token.error()));
  WipeOnExit wipe(*token);
  // No token: nothing to save. A session that ended since the caller saw it connected, or
  // that the user disconnected while the bridge still winds it down, is not saved either.
  if (token->empty() || session.ended ||
      parvela_discord_bridge_state(bridge_) != PARVELA_DISCORD_BRIDGE_STATE_CONNECTED) {
    return {};
  }
  const auto digest = digest_of(*token);
  if (session.written == digest) return {};
  if (auto stored = context_->credentials->set(refresh_token_account(), *token); !stored) {
    return tl::unexpected(std::move(stored.error()));
  }
  session.written = digest;
  session.stored = true;
  return {};
}

tl::expected<void, error::AppError> DiscordClient::connect() const {
  auto current = status();  // waits for the saved session first
  if (!current) return tl::unexpected(std::move(current.error()));
  // A second sign-in would take the place of the first one's page in the browser, and stop
  // sends while the gateway is still up.
  if (under_way(current->connection_state)) return {};
  context_->saved_session->begin();
  // A kept session is resumed; only once Discord refuses it does the next connect sign in anew.
  if (resume_saved_session()) return {};
  RequestedState& requested = *context_->requested_state;
  requested.request(PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING);
  if (!parvela_discord_bridge_authorize(bridge_)) {
    requested.settle(PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING);
    return tl::unexpected(errors::native("Discord authorization could not be started."));
  }
  return {};
}

tl::expected<void, error::AppError> DiscordClient::disconnect() const {
  await_saved_session();
  tl::expected<void, error::AppError> deleted;
  bool disconnected = false;
  {
    SavedSession& session = *context_->saved_session;
    std::lock_guard lock(session.mutex);
    deleted = context_->credentials->remove(refresh_token_account());
    session.written.reset();
    session.stored = false;
    // Also ends a sign-in or a resume under way: the bridge drops whatever they bring back.
    context_->requested_state->request(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
    disconnected = parvela_discord_bridge_disconnect(bridge_);
    // A refused disconnect leaves the session running: its token is saved again.
    if (disconnected) {
      session.ended = true;
    } else {
      context_->requested_state->settle(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
    }
  }
  if (!disconnected) {
    return tl::unexpected(errors::native("Discord could not be disconnected cleanly."));
  }
  answer_waiting_sends(errors::not_connected());
  if (auto deadline = context_->rate_limited_until->lock()) (*deadline)->reset();
  return deleted;
}

void DiscordClient::answer_waiting_sends(const error::AppError& answer) const {
  std::unordered_map<std::string, runtime::OneShotSender<SendAnswer>> waiting;
  if (auto pending = context_->pending_sends->lock()) {
    waiting.swap(**pending);
  } else {
    return;
  }
  // A send that no longer waits drops the answer.
  for (auto& [id, sender] : waiting) sender.send(tl::unexpected(answer));
}

tl::expected<std::optional<models::DiscordUser>, error::AppError> DiscordClient::current_user()
    const {
  await_saved_session();
  return read_payload(parvela_discord_bridge_current_user(bridge_), models::read_current_user_text);
}

tl::expected<models::DiscordCapabilities, error::AppError> DiscordClient::capabilities() const {
  await_saved_session();
  return read_payload(parvela_discord_bridge_capabilities(bridge_), models::read_capabilities_text);
}

tl::expected<std::vector<models::DiscordFriend>, error::AppError> DiscordClient::friends() const {
  await_saved_session();
  return read_payload(parvela_discord_bridge_friends(bridge_), models::read_friends_text);
}

tl::expected<void, error::AppError> DiscordClient::refresh_friends() const {
  await_saved_session();
  if (state() != PARVELA_DISCORD_BRIDGE_STATE_CONNECTED) {
    return tl::unexpected(errors::not_connected());
  }
  if (!parvela_discord_bridge_refresh_friends(bridge_)) {
    return tl::unexpected(errors::native("Discord friends could not be refreshed."));
  }
  return {};
}

tl::expected<void, error::AppError> DiscordClient::open_message(std::string_view message_id) const {
  await_saved_session();
  if (auto id = validate_decimal_id(message_id); !id) return tl::unexpected(std::move(id.error()));
  const std::string text(message_id);
  if (!parvela_discord_bridge_open_message(bridge_, text.c_str())) {
    return tl::unexpected(errors::native("The Discord message could not be opened."));
  }
  return {};
}

models::DiscordRateLimitState DiscordClient::rate_limit_state() const {
  auto deadline = context_->rate_limited_until->lock();
  if (!deadline || !**deadline) return {};
  const auto now = context_->now();
  if (***deadline < now) {
    (*deadline)->reset();
    return {};
  }
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(***deadline - now).count();
  const auto whole = static_cast<std::uint64_t>(left);
  return {true, whole == std::numeric_limits<std::uint64_t>::max() ? whole : whole + 1};
}

std::optional<runtime::OneShotSender<SendAnswer>> DiscordClient::take_pending(
    const std::string& request_id) const {
  auto pending = context_->pending_sends->lock();
  if (!pending) return std::nullopt;
  auto found = (*pending)->find(request_id);
  if (found == (*pending)->end()) return std::nullopt;
  std::optional<runtime::OneShotSender<SendAnswer>> sender(std::move(found->second));
  (*pending)->erase(found);
  return sender;
}

tl::expected<models::DiscordSendResult, error::AppError> DiscordClient::send_text(
    std::string_view recipient_id, std::string_view message) const {
  await_saved_session();
  if (auto id = validate_decimal_id(recipient_id); !id)
    return tl::unexpected(std::move(id.error()));
  const std::size_t chars = text::char_count(message);
  if (chars == 0 || chars > messages::kMaxMessageChars) {
    return tl::unexpected(messages::message_too_long());
  }
  if (const auto limit = rate_limit_state(); limit.limited) {
    return tl::unexpected(
        error::AppError(errors::kRateLimited, "Discord temporarily limited message sending.")
            .context("retryAfterSeconds", limit.retry_after_seconds.value_or(0)));
  }
  if (state() != PARVELA_DISCORD_BRIDGE_STATE_CONNECTED) {
    return tl::unexpected(errors::not_connected());
  }
  const std::string request_id = util::new_uuid_v4();
  const auto invalid = [](const char* what) {
    return tl::unexpected(error::AppError(errors::kInvalidInput, what));
  };
  if (recipient_id.find('\0') != std::string_view::npos) {
    return invalid("Discord recipient ID is invalid.");
  }
  if (message.find('\0') != std::string_view::npos) {
    return invalid("Discord message contains a null byte.");
  }
  if (request_id.find('\0') != std::string::npos) return invalid("Discord request ID is invalid.");
  const std::string recipient(recipient_id);
  const std::string text(message);

  auto [sender, receiver] = runtime::make_oneshot<SendAnswer>();
  {
    auto pending = context_->pending_sends->lock();
    if (!pending) {
      return tl::unexpected(errors::native("Discord pending message state is unavailable."));
    }
    (**pending).insert_or_assign(request_id, std::move(sender));
  }
  if (!parvela_discord_bridge_send_text(bridge_, recipient.c_str(), text.c_str(),
                                        request_id.c_str())) {
    take_pending(request_id);
    return tl::unexpected(errors::native("Discord rejected the message before sending."));
  }

  auto answer = receiver.wait_for(send_timeout_);
  if (!answer && answer.error == runtime::RecvError::kTimedOut) {
    if (take_pending(request_id)) {
      return tl::unexpected(errors::send_timeout());
    }
    // The answer took the entry just as the time ran out: it is being sent, so take it rather
    // than report a delivered message as unconfirmed.
    answer = receiver.wait();
  }
  if (!answer) {
    return tl::unexpected(errors::native("Discord message confirmation channel closed."));
  }
  return std::move(*answer.value);
}

}  // namespace discord::client
