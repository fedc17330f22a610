/*
 * Parses JSON channel objects into Channel records and answers questions about them through
 * ChannelHandle. FromJson serves both the first reading and later updates of the same record. The
 * handle's getters go through Read, which copies the wanted fields out of the shared record. Name
 * and IsSystemDm then work on that copy and look up users through LiveUsers, so they need the
 * gateway alive to give a full answer. IconUrl needs nothing beyond the copy and the configured
 * CDN address.
 */
#include "websocket/channel_handle.h"

#include <mutex>
#include <utility>

#include "common/time_utils.h"
#include "websocket/json_utils.h"
#include "websocket/service_addresses.h"
#include "websocket/state/guilds.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

std::string TextMember(const Json::Value& json, const char* key) {
  return JsonAsText(JsonMember(json, key)).value_or(std::string());
}

// Returns `absent` both for a missing member and for one that is no whole number in the int range:
// "user_limit":1e30 with absent -1 gives -1.
int32_t IntMember(const Json::Value& json, const char* key, int32_t absent) {
  if (!HasMember(json, key)) {
    return absent;
  }
  const Json::Value& member = JsonMember(json, key);
  return member.isIntegral() && member.isInt() ? member.asInt() : absent;
}

uint64_t IdMember(const Json::Value& json, const char* key) {
  return HasMember(json, key) ? SnowflakeMember(json, key) : 0;
}

// Stores only a differing value. `changed` is raised but never lowered, so one flag can gather the
// result of many calls.
template <typename T>
void Assign(T& field, T value, bool& changed) {
  if (!(field == value)) {
    field = std::move(value);
    changed = true;
  }
}

}  // namespace

Channel::Channel(uint64_t guild, const Json::Value& json) : guildId(guild) { FromJson(json); }

bool Channel::FromJson(const Json::Value& json) {
  bool changed = false;
  // Written directly, so a different id alone does not count as a change.
  id = SnowflakeMember(json, "id");
  Assign(name, TextMember(json, "name"), changed);
  Assign(type, IntMember(json, "type", 0), changed);
  Assign(icon, TextMember(json, "icon"), changed);
  Assign(bitrate, IntMember(json, "bitrate", 0), changed);
  // The default is -1, which keeps an absent limit apart from a limit sent as 0.
  Assign(userLimit, IntMember(json, "user_limit", -1), changed);
  Assign(position, IntMember(json, "position", 0), changed);
  Assign(ownerId, IdMember(json, "owner_id"), changed);
  Assign(lastMessageId, IdMember(json, "last_message_id"), changed);
  if (HasMember(json, "rtc_region")) {
    Assign(rtcRegion, TextMember(json, "rtc_region"), changed);
  }

  // The optional tells "no list sent" from "an empty list sent": the first leaves the stored
  // recipients alone, the second clears them.
  std::optional<std::vector<uint64_t>> newRecipients;
  if (const Json::Value& list = JsonMember(json, "recipients"); HasMember(json, "recipients")) {
    newRecipients.emplace();
    // A present member that is no array still leaves an empty list behind, so "recipients":5
    // clears the stored ones.
    if (list.isArray()) {
      for (const Json::Value& user : list) {
        newRecipients->push_back(SnowflakeMember(user, "id"));
      }
    }
  } else if (const Json::Value& ids = JsonMember(json, "recipient_ids");
             HasMember(json, "recipient_ids")) {
    newRecipients.emplace();
    if (ids.isArray()) {
      for (const Json::Value& id : ids) {
        newRecipients->push_back(SnowflakeFromJson(id));
      }
    }
  }
  if (newRecipients) {
    Assign(recipients, std::move(*newRecipients), changed);
  }

  if (const Json::Value& list = JsonMember(json, "permission_overwrites");
      HasMember(json, "permission_overwrites")) {
    // Present overwrites replace the whole former list and are not merged by id.
    permissionOverwrites.clear();
    if (list.isArray()) {
      for (const Json::Value& entry : list) {
        permissionOverwrites.push_back(
            PermissionOverwrite{SnowflakeMember(entry, "id"), IntMember(entry, "type", 0) != 0,
                                SnowflakeMember(entry, "allow"), SnowflakeMember(entry, "deny")});
      }
    }
  }
  SetFieldFromJson(json, isSpam, "is_spam", changed, true);
  SetFieldFromJson(json, isMessageRequest, "is_message_request", changed, true);
  return changed;
}

ChannelHandle::ChannelHandle(std::shared_ptr<Channel> channel, GatewayLifetime gateway,
                             std::weak_ptr<state::Guilds> guilds, std::weak_ptr<state::Users> users)
    : channel_(std::move(channel)),
      gateway_(std::move(gateway)),
      guilds_(std::move(guilds)),
      users_(std::move(users)) {}

// The plain `auto` return type makes the result a copy, finished before the lock is released. A
// reference to a field would outlive the lock. `guilds` is declared before the lock, so the store
// and its mutex last until after the unlock.
template <typename F>
auto ChannelHandle::Read(F&& read) const {
  std::shared_ptr<state::Guilds> guilds = gateway_.expired() ? nullptr : guilds_.lock();
  if (guilds) {
    std::lock_guard lock(guilds->Mutex());
    return read(*channel_);
  }
  return read(*channel_);
}

// Returns null once the gateway is gone, even if something else still holds the users store.
std::shared_ptr<state::Users> ChannelHandle::LiveUsers() const {
  return gateway_.expired() ? nullptr : users_.lock();
}

uint64_t ChannelHandle::Id() const {
  return Read([](const Channel& c) { return c.id; });
}

int32_t ChannelHandle::Type() const {
  return Read([](const Channel& c) { return c.type; });
}

int32_t ChannelHandle::Bitrate() const {
  return Read([](const Channel& c) { return c.bitrate; });
}

int32_t ChannelHandle::UserLimit() const {
  return Read([](const Channel& c) { return c.userLimit; });
}

uint64_t ChannelHandle::OwnerId() const {
  return Read([](const Channel& c) { return c.ownerId; });
}

std::string ChannelHandle::RtcRegion() const {
  return Read([](const Channel& c) { return c.rtcRegion; });
}

std::vector<uint64_t> ChannelHandle::Recipients() const {
  return Read([](const Channel& c) { return c.recipients; });
}

std::string ChannelHandle::Name() const {
  struct Parts {
    std::string name;
    int32_t type;
    std::vector<uint64_t> recipients;
  };
  // One Read takes all three fields, so they belong to the same moment. Separate getter calls
  // could straddle an update and pair an old type with new recipients.
  Parts parts = Read([](const Channel& c) { return Parts{c.name, c.type, c.recipients}; });
  // A set name wins for every type, and an unnamed channel that is no direct message gives its
  // empty name.
  if (!parts.name.empty() || (parts.type != Channel::kDm && parts.type != Channel::kGroupDm &&
                              parts.type != Channel::kEphemeralDm)) {
    return parts.name;
  }
  std::shared_ptr<state::Users> users = LiveUsers();
  if (!users) {
    return {};
  }
  std::lock_guard lock(users->Mutex());
  const uint64_t self = users->GetCurrentUserId();
  std::string name;
  for (uint64_t id : parts.recipients) {
    if (id == self) {
      continue;
    }
    std::shared_ptr<User> user = users->GetUserDirect(id);
    if (!user) {
      continue;
    }
    // The separator goes before each name except the first one written, so a skipped recipient
    // leaves no stray comma.
    if (!name.empty()) {
      name += ", ";
    }
    name += user->globalName ? *user->globalName : user->username;
  }
  return name;
}

std::string ChannelHandle::IconUrl(int32_t iconType) const {
  struct Parts {
    uint64_t id;
    int32_t type;
    std::string icon;
  };
  const Parts parts = Read([](const Channel& c) { return Parts{c.id, c.type, c.icon}; });
  if (parts.type != Channel::kGroupDm) {
    return {};
  }
  const std::string base = CurrentServiceAddresses().cdnBase;
  if (parts.icon.empty()) {
    // Without an icon of its own, a group gets one of eight pictures picked by its id's creation
    // time. The choice is stable for an id: 8388608 lies two milliseconds after the epoch, giving
    // remainder 2 and "2.png".
    return base + "/assets/group_dms/" + std::to_string(util::MsFromSnowflake(parts.id) % 8) +
           ".png";
  }
  // An unlisted icon type yields an address without an extension.
  const char* extension = iconType == kWebp   ? ".webp"
                          : iconType == kPng  ? ".png"
                          : iconType == kJpeg ? ".jpeg"
                                              : "";
  return base + "/channel-icons/" + std::to_string(parts.id) + "/" + parts.icon + extension;
}

bool ChannelHandle::IsSystemDm() const {
  struct Parts {
    int32_t type;
    std::optional<uint64_t> first;
  };
  const Parts parts = Read([](const Channel& c) {
    // front() on an empty vector is undefined, so an empty list becomes nullopt here.
    return Parts{c.type, c.recipients.empty() ? std::nullopt
                                              : std::optional<uint64_t>(c.recipients.front())};
  });
  if (parts.type != Channel::kDm || !parts.first) {
    return false;
  }
  if (std::shared_ptr<state::Users> users = LiveUsers()) {
    std::shared_ptr<User> user = users->GetUserDirect(*parts.first);
    if (user) {
      std::lock_guard lock(users->Mutex());
      return user->system;
    }
  }
  return false;
}

}  // namespace discord
