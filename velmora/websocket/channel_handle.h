// A conversation channel as the service describes it, and the copyable handle that reads one.
//
// The handle keeps its record alive. While the gateway socket that owns the guilds store lives,
// each read takes that store's lock; the user lookups of Name and IsSystemDm take the Users
// store's lock afterwards, never both at once. Once the socket is gone the record no longer
// changes and is read without a lock.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "websocket/user_handle.h"

namespace discord {

namespace state {
class Guilds;
class Users;
}  // namespace state

struct PermissionOverwrite {
  uint64_t id = 0;
  bool type = false;  // "type" not 0
  uint64_t allow = 0;
  uint64_t deny = 0;
  friend bool operator==(const PermissionOverwrite&, const PermissionOverwrite&) = default;
};

struct Channel {
  // 1 and 18: one-to-one direct messages; 3: a group direct message. Others are kept as read.
  static constexpr int32_t kDm = 1;
  static constexpr int32_t kGroupDm = 3;
  static constexpr int32_t kEphemeralDm = 18;

  uint64_t id = 0;
  std::string name;
  int32_t type = 0;
  int32_t bitrate = 0;
  int32_t userLimit = -1;
  int32_t position = 0;
  std::string rtcRegion;
  uint64_t guildId = 0;
  std::vector<PermissionOverwrite> permissionOverwrites;
  uint64_t ownerId = 0;
  std::vector<uint64_t> recipients;
  std::string icon;  // hash
  uint64_t lastMessageId = 0;
  bool isSpam = false;
  bool isMessageRequest = false;

  Channel(uint64_t guild, const Json::Value& json);

  // Reads a channel object and answers whether a field changed. "rtc_region",
  // "permission_overwrites", the recipients, "is_spam" and "is_message_request" count only when
  // present; the other members reset to their defaults when absent. Rebuilt overwrites are not
  // a change.
  bool FromJson(const Json::Value& json);
};

class ChannelHandle {
 public:
  enum IconType : int32_t { kWebp = 0, kPng = 1, kJpeg = 2 };

  ChannelHandle(std::shared_ptr<Channel> channel, GatewayLifetime gateway,
                std::weak_ptr<state::Guilds> guilds, std::weak_ptr<state::Users> users);

  uint64_t Id() const;
  int32_t Type() const;
  int32_t Bitrate() const;
  int32_t UserLimit() const;
  uint64_t OwnerId() const;
  std::string RtcRegion() const;
  std::vector<uint64_t> Recipients() const;
  // The channel's name; an unnamed direct message is named after its other participants'
  // display names, joined by ", " (unknown users skipped).
  std::string Name() const;
  // A group's icon address (its own icon or one of the default ones); empty for other types.
  std::string IconUrl(int32_t iconType) const;
  // Whether a one-to-one channel's first recipient is a system user.
  bool IsSystemDm() const;

 private:
  template <typename F>
  auto Read(F&& read) const;
  std::shared_ptr<state::Users> LiveUsers() const;

  std::shared_ptr<Channel> channel_;
  GatewayLifetime gateway_;
  std::weak_ptr<state::Guilds> guilds_;
  std::weak_ptr<state::Users> users_;
};

}  // namespace discord
