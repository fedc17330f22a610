/*
 * Keeps JSON texts of the current user and the friends list in the core, follows the library's
 * connection status, and sends direct messages. Library callbacks run inside run_callback_batch
 * and lead to refresh_cache, which compares new texts with the stored ones and delivers an event
 * only on a difference. The texts and the state are shared under cache_mutex, while
 * session_lost_at links the status callback, which records times, to follow_lost_session, which
 * acts on them after each batch.
 */
#include "bridge/bridge_cache.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>

namespace bridge {
namespace {

using velmorapp::RelationshipType;

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  out += json_escape(text);
  out += '"';
}

// At least one of the two flags must be true: with both false the kind would read "game".
// friends_json skips such relationships before calling.
std::string friend_json(const velmorapp::UserHandle& user, bool discord_friend, bool game_friend) {
  std::string out = "{\"user\":";
  out += user_json(user);
  out += ",\"relationshipKind\":";
  out += discord_friend && game_friend ? "\"discordAndGame\""
         : discord_friend              ? "\"discord\""
                                       : "\"game\"";
  out += ",\"presence\":\"";
  out += presence_name(static_cast<std::int32_t>(user.Status()));
  out += "\",\"isFavorite\":false}";
  return out;
}

struct FriendsText {
  std::string json;
  std::size_t count = 0;
};

// Lists a relationship when either its Discord or its game side is Friend; any other type on both
// sides leaves it out, as does a relationship without a user.
FriendsText friends_json(velmorapp::Client& client) {
  std::string out = "[";
  std::size_t count = 0;
  for (const auto& relationship : client.GetRelationships()) {
    const bool discord_friend = relationship.DiscordRelationshipType() == RelationshipType::Friend;
    const bool game_friend = relationship.GameRelationshipType() == RelationshipType::Friend;
    if (!discord_friend && !game_friend) continue;
    auto user = relationship.User();
    if (!user) continue;
    // Counting happens after the skips, so commas stay right when the first relationships are left
    // out, and the count equals the number of array entries.
    if (count++ != 0) out += ',';
    out += friend_json(*user, discord_friend, game_friend);
  }
  out += ']';
  return {std::move(out), count};
}

// Takes and releases cache_mutex within the call, so the result is a snapshot and the caller holds
// no lock when it goes on to set_state.
BridgeState current_state(BridgeCore& core) {
  std::lock_guard lock(core.cache_mutex);
  return core.state;
}

std::string connection_error_detail(velmorapp::Client::Error error, std::int32_t detail) {
  if (error == velmorapp::Client::Error::ConnectionFailed) return "Discord could not be reached";
  return "Discord connection error " + std::to_string(detail);
}

}  // namespace

std::string user_json(const velmorapp::UserHandle& user) {
  using Avatar = velmorapp::UserHandle::AvatarType;
  std::string out = "{\"id\":\"";
  // Written as a string because a 64-bit id can exceed 2^53, beyond which JSON readers that use
  // doubles lose digits.
  out += std::to_string(user.Id());
  out += "\",\"username\":";
  append_quoted(out, user.Username());
  out += ",\"displayName\":";
  append_quoted(out, user.DisplayName());
  out += ",\"avatarUrl\":";
  const std::string avatar = user.AvatarUrl(Avatar::Gif, Avatar::Webp);
  if (avatar.empty()) {
    out += "null";
  } else {
    append_quoted(out, avatar);
  }
  out += ",\"isBot\":false}";
  return out;
}

std::string_view presence_name(std::int32_t status) {
  switch (status) {
    case 0:
    case 6:
      return "online";
    case 1:
    case 5:
      return "offline";
    case 3:
      return "idle";
    case 4:
      return "doNotDisturb";
    // Also reached by 2, which has no case of its own.
    default:
      return "unknown";
  }
}

std::string format_seconds(float seconds) {
  double wait = static_cast<double>(seconds);
  // NaN needs its own test, since every comparison with it is false and it would pass both limits.
  // Infinity is caught by the cap below, so to_chars sees only finite values: 1.5 becomes
  // "1.500000".
  if (std::isnan(wait) || wait < 0) wait = 0;
  if (wait > kLongestWaitSeconds) wait = kLongestWaitSeconds;
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, wait, std::chars_format::fixed, 6);
  if (error != std::errc()) return "0.000000";
  return std::string(buffer, end);
}

std::string send_answer(std::string_view request_id, std::uint64_t message_id,
                        const velmorapp::ClientResult& result) {
  const bool successful = result.Successful();
  std::string out = "{\"requestId\":";
  append_quoted(out, request_id);
  // A zero id means there is no message to name, so the field is left out.
  if (message_id != 0) {
    out += ",\"messageId\":\"";
    out += std::to_string(message_id);
    out += '"';
  }
  out += ",\"errorType\":";
  out += std::to_string(result.Type());
  out += ",\"errorCode\":";
  out += std::to_string(result.ErrorCode());
  out += ",\"httpStatus\":";
  out += std::to_string(result.Status());
  out += ",\"retryable\":";
  out += result.Retryable() ? "true" : "false";
  out += ",\"retryAfterSeconds\":";
  out += format_seconds(result.RetryAfter());
  if (!successful) {
    out += ",\"message\":";
    append_quoted(out, result.Error());
  }
  out += '}';
  return out;
}

std::int32_t send_answer_kind(const velmorapp::ClientResult& result) {
  // Tested before success, so a 429 is reported as rate limited whatever Successful() says.
  if (result.Status() == 429) return PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED;
  return result.Successful() ? PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_SENT
                             : PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_FAILED;
}

std::string not_connected_answer(std::string_view request_id) {
  std::string out = "{\"requestId\":";
  append_quoted(out, request_id);
  out += ",\"message\":\"Discord is not connected\"}";
  return out;
}

void refresh_cache(BridgeCore& core) {
  if (!core.client || !core.enabled.load()) return;
  // Empty means the library knows no current user; what to store then depends on the state, which
  // is read under the lock below.
  std::optional<std::string> user;
  if (auto current = core.client->GetCurrentUserV2()) user = user_json(*current);
  FriendsText friends = friends_json(*core.client);

  bool user_changed = false;
  bool friends_changed = false;
  {
    std::lock_guard lock(core.cache_mutex);
    // Between two sessions the library knows no current user. While the state still says
    // connected, that is a session being restored, not a sign-out: the user stays shown, so no
    // screen reads "connected" and "not connected" at once.
    if (!user) user = core.state == BridgeState::Connected ? core.current_user_json : "null";
    user_changed = core.current_user_json != *user;
    // Compares whole texts, so a changed name, presence or order of friends counts as a change
    // even when the count is the same.
    friends_changed = core.friends_json != friends.json;
    core.current_user_json = std::move(*user);
    core.friends_json = std::move(friends.json);
  }
  // Delivered after the lock's scope has ended, so cache_mutex is not held during the call.
  if (user_changed) deliver(core, PARVELA_DISCORD_BRIDGE_EVENT_CURRENT_USER, "{\"updated\":true}");
  if (friends_changed) {
    deliver(core, PARVELA_DISCORD_BRIDGE_EVENT_FRIENDS,
            "{\"count\":" + std::to_string(friends.count) + "}");
  }
}

void refresh_cache_in_batch(BridgeCore& core) {
  // exchange returns the old value: the first call in a batch gets false and rebuilds, later ones
  // get true and return.
  if (core.texts_rebuilt_in_batch.exchange(true)) return;
  refresh_cache(core);
}

void run_callback_batch(BridgeCore& core) {
  // Cleared before the callbacks so the first of them can rebuild; the lost session is checked
  // after them so it sees the status they just reported.
  core.texts_rebuilt_in_batch = false;
  Discord_RunCallbacks();
  follow_lost_session(core);
}

void clear_texts(BridgeCore& core) {
  {
    std::lock_guard lock(core.cache_mutex);
    core.current_user_json = "null";
    core.friends_json = "[]";
  }
  // Lets a later callback in the same batch fill the texts again, for example a Ready that follows
  // a Disconnected.
  core.texts_rebuilt_in_batch = false;
}

void on_status_changed(BridgeCore& core, velmorapp::Client::Status status,
                       velmorapp::Client::Error error, std::int32_t detail) {
  using Status = velmorapp::Client::Status;
  // Stored before the switch, whichever branch returns, because follow_lost_session reads it to
  // tell whether the library is Ready.
  core.library_status = static_cast<std::int32_t>(status);
  switch (status) {
    case Status::Disconnected:
      core.session_lost_at.reset();
      clear_texts(core);
      // A gateway that could not be looked up or reached, or that the service closed for good,
      // is a failed connection, not a neutral one: the user is told and offered to try again.
      if (error != velmorapp::Client::Error::None) {
        set_state(core, BridgeState::Error, connection_error_detail(error, detail));
      } else {
        set_state(core, BridgeState::Disconnected);
      }
      return;
    case Status::Ready:
      // A session that follows a lost one is trusted only once it has held through the grace;
      // until then the state stays "refreshing", so a service that ends every session right
      // after it starts leaves the screen still.
      if (core.session_lost_at && current_state(core) == BridgeState::Refreshing) {
        // Restarts the clock, so the grace is measured from this Ready and not from the loss.
        core.session_lost_at = core.now();
      } else {
        // Also taken when Ready comes back within the first grace: the state is still Connected,
        // so the loss is simply forgotten.
        core.session_lost_at.reset();
        set_state(core, BridgeState::Connected);
      }
      refresh_cache_in_batch(core);
      return;
    case Status::Connecting:
    case Status::Connected:
    case Status::Reconnecting:
    case Status::Disconnecting:
    case Status::HttpWait:
      if (error != velmorapp::Client::Error::None) {
        // A recorded loss needs no reset here: follow_lost_session drops it once the state is
        // neither Connected nor Refreshing.
        set_state(core, BridgeState::Error, connection_error_detail(error, detail));
        return;
      }
      // Only the first report after a loss sets the time; later Connecting or Reconnecting reports
      // must not push the grace back.
      if (!core.session_lost_at && current_state(core) == BridgeState::Connected)
        core.session_lost_at = core.now();
      return;
  }
}

// Example with the 5-second grace: a session lost at 0 s turns the state to Refreshing in the
// first batch at or after 5 s; a Ready at 9 s restarts the clock, and the state is Connected again
// from 14 s if the library is still Ready.
void follow_lost_session(BridgeCore& core) {
  if (!core.session_lost_at) return;
  // The state changes only on the worker, so it cannot move between the reads and the write. A
  // disconnect or a sign-in since the loss has a state of its own, and a new token for a library
  // that is Ready again has made the state connected already.
  const BridgeState state = current_state(core);
  const bool ready =
      core.library_status.load() == static_cast<std::int32_t>(velmorapp::Client::Status::Ready);
  if ((state != BridgeState::Connected && state != BridgeState::Refreshing) ||
      (state == BridgeState::Connected && ready)) {
    core.session_lost_at.reset();
    return;
  }
  if (core.now() - *core.session_lost_at < kSessionGrace) return;
  if (state == BridgeState::Connected) {
    // Kept, not reset: the next session has a grace of its own to hold through.
    set_state(core, BridgeState::Refreshing);
  } else if (ready) {
    core.session_lost_at.reset();
    set_state(core, BridgeState::Connected);
  }
}

void on_user_updated(BridgeCore& core, std::uint64_t user_id) {
  // Skipped when this batch has already rebuilt the texts, but the event for the user below is
  // delivered on every call.
  refresh_cache_in_batch(core);
  deliver(core, PARVELA_DISCORD_BRIDGE_EVENT_USER,
          "{\"userId\":\"" + std::to_string(user_id) + "\"}");
}

void run_send(const std::shared_ptr<BridgeCore>& core, std::uint64_t recipient_id,
              const std::string& text, const std::string& request_id) {
  BridgeState state;
  {
    std::lock_guard lock(core->cache_mutex);
    state = core->state;
  }
  // A refused send is answered at once with its request id and never reaches the library.
  if (state != BridgeState::Connected || !core->client) {
    deliver(*core, PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_FAILED, not_connected_answer(request_id));
    return;
  }
  // A shared pointer in the callback would keep the core alive for as long as the library holds
  // the callback. With a weak one, a result that arrives after the core is gone or disabled is
  // dropped without an answer.
  std::weak_ptr<BridgeCore> weak = core;
  core->client->SendUserMessage(
      recipient_id, text,
      [weak, request_id](velmorapp::ClientResult result, std::uint64_t message_id) {
        auto core = weak.lock();
        if (!core || !core->enabled.load()) return;
        deliver(*core, send_answer_kind(result), send_answer(request_id, message_id, result));
      });
}

}  // namespace bridge
