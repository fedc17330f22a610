// Copyable value handles on the Users store's user and relationship records.
//
// A handle keeps its records alive. While the gateway socket that owns the store lives, every
// read takes the store's recursive lock, so the application's thread can read a record while the
// loop thread changes it; once the socket is gone the records no longer change and are read
// without a lock. An empty handle answers 0, empty or absent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "websocket/presence.h"
#include "websocket/state/user.h"

namespace discord {

namespace state {
class Users;
}

// The gateway socket that owns the stores, seen by the handles only as alive or gone.
using GatewayLifetime = std::weak_ptr<const void>;

class RelationshipHandle;

class UserHandle {
 public:
  enum class AvatarType : int32_t { Gif = 0, Webp = 1, Png = 2, Jpeg = 3 };

  // "gif", "webp", "png"; "jpeg" for 3 and every other value.
  static const char* AvatarTypeToString(AvatarType type);

  UserHandle() = default;
  UserHandle(std::shared_ptr<User> user, GatewayLifetime gateway,
             std::weak_ptr<state::Users> users);

  uint64_t Id() const;
  std::string Username() const;
  std::optional<std::string> GlobalName() const;
  // The global name when present (even empty), else the username.
  std::string DisplayName() const;
  std::string Discriminator() const;
  std::optional<std::string> Avatar() const;
  std::optional<std::string> Banner() const;
  bool IsBot() const;
  bool IsSystem() const;
  bool IsMfaEnabled() const;
  uint32_t PremiumType() const;
  bool IsProvisional() const;
  // The avatar's address under the content network: the user's own avatar with the animated or
  // static type's extension, else one of the default avatars. At most 199 bytes.
  std::string AvatarUrl(AvatarType animatedType, AvatarType staticType) const;

  // The store's presence of this user; absent without a live gateway or without a presence.
  std::optional<PresenceHandle> Presence() const;
  // Offline when there is no presence.
  StatusType Status() const;
  std::optional<Activity> GameActivity() const;
  // The store's relationship with this user, or a handle of type 0 on both sides without store.
  RelationshipHandle Relationship() const;

 private:
  // The store to lock for a read, or null when the record is read without a lock.
  std::shared_ptr<state::Users> LiveStore() const;
  template <typename F>
  auto Read(F&& read) const;

  std::shared_ptr<User> user_;
  GatewayLifetime gateway_;
  std::weak_ptr<state::Users> users_;
};

class RelationshipHandle {
 public:
  // At least one side must be given; a missing side is made as {other side's id, type 0}.
  RelationshipHandle(std::shared_ptr<discord::Relationship> discord,
                     std::shared_ptr<discord::Relationship> game,
                     std::weak_ptr<state::Users> users);

  uint64_t Id() const;
  RelationshipType Type() const;
  RelationshipType DiscordRelationshipType() const;
  RelationshipType GameRelationshipType() const;
  // The service side's flag, reported only for an incoming request (type 3).
  bool IsSpamRequest() const;
  // The store's user with this id; absent when the store is gone or does not know the user.
  std::optional<UserHandle> User() const;
  // Computed once at construction; carried for copies, read by nothing in the library.
  bool HasGame() const { return hasGame_; }

 private:
  template <typename F>
  auto Read(F&& read) const;

  std::shared_ptr<discord::Relationship> discord_;
  std::shared_ptr<discord::Relationship> game_;
  std::weak_ptr<state::Users> users_;
  bool hasGame_ = false;
};

}  // namespace discord
