/*
 * Turns the user's settings into the current user's presence and tells the gateway about it. READY
 * and USER_SETTINGS_UPDATE both end in UpdateSettings, which edits the record shared with the
 * Users store and, when something changed, hands a callback to the rate limiter. That callback
 * runs Announce, which reads the record afresh and sends it. SetUsers has to come before the first
 * settings, and on READY the Users store has to run its own handler first, since that handler
 * clears the presences and sets the current user's id, which OnReady here needs.
 */
#include "websocket/state/self_presence.h"

#include <mutex>
#include <utility>

#include "common/time_utils.h"
#include "common/uv/threaded_event_loop.h"
#include "websocket/gateway_socket.h"
#include "websocket/json_utils.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

std::shared_ptr<LoopClock> ClockOf(const std::shared_ptr<uv::ThreadedEventLoop>& loop,
                                   std::shared_ptr<LoopClock> clock) {
  // The loop is dereferenced only when no clock was given.
  return clock ? std::move(clock) : CreateUvLoopClock(loop->Loop());
}

Json::Value ActivityJson(const Activity& activity) {
  Json::Value json(Json::objectValue);
  json["name"] = activity.name;
  json["type"] = activity.type;
  // Unset optional fields are left out of the object, not sent as null.
  if (activity.state) {
    json["state"] = *activity.state;
  }
  if (activity.details) {
    json["details"] = *activity.details;
  }
  if (activity.applicationId) {
    json["application_id"] = std::to_string(*activity.applicationId);
  }
  return json;
}

}  // namespace

void SendPresenceUpdate(GatewaySocket& socket, StatusType status, const std::string& customStatus,
                        const std::optional<Activity>& activity, bool afk, uint64_t since) {
  Json::Value payload(Json::objectValue);
  payload["op"] = 3;
  Json::Value& d = payload["d"];
  d["status"] = StatusTypeToString(status);
  // Set as an array up front, so that a presence without activities is sent as [] and not as null.
  d["activities"] = Json::Value(Json::arrayValue);
  if (!customStatus.empty()) {
    Json::Value custom(Json::objectValue);
    custom["name"] = "Custom Status";
    custom["type"] = 4;
    custom["state"] = customStatus;
    custom["flags"] = 0;
    d["activities"].append(custom);
  }
  if (activity) {
    d["activities"].append(ActivityJson(*activity));
  }
  d["afk"] = afk;
  d["since"] = std::to_string(since);
  socket.SendMessage(payload);
}

namespace state {

// The loop is copied into loop_, not moved, because the rate limiter's initializer still reads the
// parameter.
SelfPresence::SelfPresence(std::shared_ptr<uv::ThreadedEventLoop> loop,
                           std::weak_ptr<GatewaySocket> socket, std::shared_ptr<LoopClock> clock)
    : socket_(std::move(socket)),
      loop_(loop),
      rateLimiter_(ClockOf(loop, std::move(clock)), kMaxAnnouncements, kAnnouncementWindowMs) {}

void SelfPresence::SetUsers(std::weak_ptr<Users> users) { users_ = std::move(users); }

GatewayEventHandlers SelfPresence::GetGatewayEventHandlers() {
  // Handlers hold only a weak pointer, so they don't keep this object alive. weak_from_this() is
  // empty until a shared_ptr owns the object, so this can't be called from the constructor.
  auto bind = [weak = weak_from_this()](auto handle) { return BindGatewayHandler(weak, handle); };
  GatewayEventHandlers handlers;
  handlers.emplace_back("READY", bind(&SelfPresence::OnReady));
  handlers.emplace_back("USER_SETTINGS_UPDATE", bind(&SelfPresence::OnUserSettingsUpdate));
  return handlers;
}

void SelfPresence::OnReady(const Json::Value& d) {
  // Without this check a READY that lacks settings would be read as settings without a custom
  // status and would remove it.
  if (HasMember(d, "user_settings")) {
    UpdateSettings(JsonMember(d, "user_settings"));
  }
  const Json::Value& application = JsonMember(d, "application");
  if (HasMember(application, "id")) {
    applicationId_ = SnowflakeMember(application, "id");
  }
  if (HasMember(application, "parent_id")) {
    parentApplicationId_ = SnowflakeMember(application, "parent_id");
  }
  if (HasMember(application, "name")) {
    applicationName_ = JsonAsText(JsonMember(application, "name")).value_or(std::string());
  }
  std::shared_ptr<Users> users = users_.lock();
  if (socket_.expired() || !users) {
    return;
  }
  // GetCurrentUserId locks the same mutex again while it is held here, so the mutex has to be
  // recursive.
  std::lock_guard lock(users->Mutex());
  users->InsertOwnPresenceNoLock(users->GetCurrentUserId(), ownPresence_);
}

void SelfPresence::UpdateSettings(const Json::Value& settings) {
  bool changed = false;
  bool settingChanged = false;
  // With the socket gone the store counts as absent too, so the presence record stays as it is and
  // only the three flags below are read.
  std::shared_ptr<Users> users = socket_.expired() ? nullptr : users_.lock();
  if (users) {
    std::lock_guard lock(users->Mutex());
    if (HasMember(settings, "status")) {
      const StatusType status =
          StringToStatusType(JsonAsText(JsonMember(settings, "status")).value_or(std::string()));
      if (status != ownPresence_->status) {
        ownPresence_->status = status;
        changed = true;
      }
    }
    const Json::Value& custom = JsonMember(settings, "custom_status");
    const Json::Value& text = JsonMember(custom, "text");
    // A missing, null, non-text or empty text clears the custom status.
    if (!text.isString() || text.asString().empty()) {
      if (ownPresence_->customStatus) {
        ownPresence_->customStatus.reset();
        changed = true;
      }
    } else {
      // The expiry is stored even when the text is the same, but only a different text counts as a
      // change.
      const Json::Value& expires = JsonMember(custom, "expires_at");
      customStatusExpiry_ =
          expires.isString() ? util::ParseISO8601(expires.asString()) : std::nullopt;
      if (ownPresence_->customStatus != text.asString()) {
        ownPresence_->customStatus = text.asString();
        changed = true;
      }
    }
  }
  SetFieldFromJson(settings, allowActivityPartyPrivacyFriends_,
                   "allow_activity_party_privacy_friends", settingChanged, true);
  SetFieldFromJson(settings, allowActivityPartyPrivacyVoiceChannel_,
                   "allow_activity_party_privacy_voice_channel", settingChanged, true);
  SetFieldFromJson(settings, showCurrentGame_, "show_current_game", settingChanged, true);
  // The lock is released by now, so an announcement that runs at once doesn't send while Users is
  // locked. A changed flag matters only while an activity is set.
  if (changed || (settingChanged && ownPresence_->activity)) {
    std::weak_ptr<SelfPresence> weak = weak_from_this();
    rateLimiter_.Call([weak] {
      if (std::shared_ptr<SelfPresence> self = weak.lock()) {
        self->Announce();
      }
    });
  }
}

void SelfPresence::Announce() {
  std::shared_ptr<GatewaySocket> socket = socket_.lock();
  std::shared_ptr<Users> users = users_.lock();
  if (!socket || !users) {
    return;
  }
  StatusType status;
  std::string customStatus;
  std::optional<Activity> activity;
  {
    // Copies are taken under the lock and sent after it is released, so readers on other threads
    // don't wait for the send.
    std::lock_guard lock(users->Mutex());
    // Compared with the system clock, not the loop's clock, because the expiry is a calendar time.
    // A status already past its expiry is dropped here and goes out as no custom status.
    if (customStatusExpiry_ && *customStatusExpiry_ < std::chrono::system_clock::now()) {
      customStatusExpiry_.reset();
      ownPresence_->customStatus.reset();
    }
    // Read now, so a queued announcement carries the latest values.
    status = ownPresence_->status;
    customStatus = ownPresence_->customStatus.value_or(std::string());
    activity = ownPresence_->activity;
  }
  SendPresenceUpdate(*socket, status, customStatus, activity, false, 0);
}

}  // namespace state
}  // namespace discord
