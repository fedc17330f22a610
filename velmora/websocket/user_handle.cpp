/*
 * Answers questions about users and relationships by copying values out of shared records.
 * Accessors hand a small lambda to Read, which runs it under the store's mutex when the store can
 * still be reached and without a lock otherwise. Presence, relationship and the way back from a
 * relationship to its user are looked up in the store by id, with the mutex held around the NoLock
 * calls. Handles hold the store only weakly, so they never keep it alive, and each lookup has a
 * fallback for when it is gone.
 */
#include "websocket/user_handle.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "websocket/service_addresses.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

constexpr size_t kMaxAvatarUrl = 199;

// The default avatar's index: by id for users of the new name system (discriminator "0"), else
// by the discriminator's leading digits.
uint64_t DefaultAvatarIndex(uint64_t id, const std::string& discriminator) {
  if (discriminator == "0") {
    // In a Discord id the low 22 bits are worker, process and sequence numbers; the shift leaves
    // the creation time in milliseconds. The result is 0 to 5, against 0 to 4 for the
    // discriminator rule below.
    return (id >> 22) % 6;
  }
  uint64_t remainder = 0;  // the number modulo 5, exact however many digits it has
  for (char c : discriminator) {
    if (c < '0' || c > '9') {
      break;
    }
    // Reducing at every digit keeps the value under 50, so it cannot overflow. "1337" goes 1, 13 %
    // 5 = 3, 33 % 5 = 3, 37 % 5 = 2. An empty text, or one that starts with a non-digit, gives 0.
    remainder = (remainder * 10 + static_cast<uint64_t>(c - '0')) % 5;
  }
  return remainder;
}

const char* StaticExtension(UserHandle::AvatarType type) {
  // A still image of an animated format makes no sense: gif becomes png.
  if (type == UserHandle::AvatarType::Gif) {
    return "png";
  }
  return UserHandle::AvatarTypeToString(type);
}

// The gateway is asked first because the store may still be held elsewhere after its gateway has
// gone; such a store counts as gone too. The returned pointer keeps the store, and so its mutex,
// alive while the caller uses it.
std::shared_ptr<state::Users> LockIfAlive(const GatewayLifetime& gateway,
                                          const std::weak_ptr<state::Users>& users) {
  if (gateway.expired()) {
    return nullptr;
  }
  return users.lock();
}

}  // namespace

const char* UserHandle::AvatarTypeToString(AvatarType type) {
  switch (type) {
    case AvatarType::Gif:
      return "gif";
    case AvatarType::Webp:
      return "webp";
    case AvatarType::Png:
      return "png";
    default:
      return "jpeg";
  }
}

UserHandle::UserHandle(std::shared_ptr<User> user, GatewayLifetime gateway,
                       std::weak_ptr<state::Users> users)
    : user_(std::move(user)), gateway_(std::move(gateway)), users_(std::move(users)) {}

std::shared_ptr<state::Users> UserHandle::LiveStore() const {
  return LockIfAlive(gateway_, users_);
}

// Returns by value, so the copy is made while the lock is held and the caller never sees a
// reference into the shared record. A null user gives a value-initialised result: 0, false, an
// empty string or no value.
template <typename F>
auto UserHandle::Read(F&& read) const {
  using Result = decltype(read(*user_));
  if (!user_) {
    return Result{};
  }
  if (std::shared_ptr<state::Users> store = LiveStore()) {
    // Declared after the store pointer and so destroyed before it: the mutex is unlocked before
    // what may be the last reference to its store is dropped.
    std::lock_guard lock(store->Mutex());
    return read(*user_);
  }
  return read(*user_);
}

uint64_t UserHandle::Id() const {
  return Read([](const User& u) { return u.id; });
}

std::string UserHandle::Username() const {
  return Read([](const User& u) { return u.username; });
}

std::optional<std::string> UserHandle::GlobalName() const {
  return Read([](const User& u) { return u.globalName; });
}

std::string UserHandle::DisplayName() const {
  // Both names are looked at within one read, so a change between the test and the copy cannot
  // slip in.
  return Read([](const User& u) { return u.globalName ? *u.globalName : u.username; });
}

std::string UserHandle::Discriminator() const {
  return Read([](const User& u) { return u.discriminator; });
}

std::optional<std::string> UserHandle::Avatar() const {
  return Read([](const User& u) { return u.avatar; });
}

std::optional<std::string> UserHandle::Banner() const {
  return Read([](const User& u) { return u.banner; });
}

bool UserHandle::IsBot() const {
  return Read([](const User& u) { return u.bot; });
}

bool UserHandle::IsSystem() const {
  return Read([](const User& u) { return u.system; });
}

bool UserHandle::IsMfaEnabled() const {
  return Read([](const User& u) { return u.mfaEnabled; });
}

uint32_t UserHandle::PremiumType() const {
  return Read([](const User& u) { return u.premiumType; });
}

bool UserHandle::IsProvisional() const {
  return Read([](const User& u) { return (u.publicFlags & User::kProvisionalFlag) != 0; });
}

std::string UserHandle::AvatarUrl(AvatarType animatedType, AvatarType staticType) const {
  struct Parts {
    uint64_t id = 0;
    std::string discriminator;
    std::optional<std::string> avatar;
  };
  // One read takes all three fields, so the address never mixes an old id or discriminator with a
  // new avatar, and the string work happens outside the lock. An empty handle gives id 0 and no
  // avatar, which leads to default avatar 0.
  const Parts parts = Read([](const User& u) { return Parts{u.id, u.discriminator, u.avatar}; });
  // Addresses are composed under the content network, never fetched by the library.
  std::string url = CurrentServiceAddresses().cdnBase;
  if (parts.avatar && !parts.avatar->empty()) {
    // The "a_" prefix marks an animated avatar. Only then is the animated type used as given; a
    // still one goes through StaticExtension, which never yields gif.
    const bool animated = std::string_view(*parts.avatar).starts_with("a_");
    url += "/avatars/" + std::to_string(parts.id) + "/" + *parts.avatar + "." +
           (animated ? AvatarTypeToString(animatedType) : StaticExtension(staticType));
  } else {
    url += "/embed/avatars/" + std::to_string(DefaultAvatarIndex(parts.id, parts.discriminator)) +
           ".png";
  }
  if (url.size() > kMaxAvatarUrl) {
    url.resize(kMaxAvatarUrl);
  }
  return url;
}

std::optional<PresenceHandle> UserHandle::Presence() const {
  std::shared_ptr<state::Users> store = LiveStore();
  if (!store || !user_) {
    return std::nullopt;
  }
  // GetPresenceNoLock leaves the locking to its caller, and the lock also covers the read of the
  // user's id.
  std::lock_guard lock(store->Mutex());
  return store->GetPresenceNoLock(user_->id);
}

StatusType UserHandle::Status() const {
  std::optional<PresenceHandle> presence = Presence();
  return presence ? presence->Status() : StatusType::Offline;
}

std::optional<Activity> UserHandle::GameActivity() const {
  std::optional<PresenceHandle> presence = Presence();
  return presence ? presence->GameActivity() : std::nullopt;
}

RelationshipHandle UserHandle::Relationship() const {
  if (std::shared_ptr<state::Users> store = LiveStore(); store && user_) {
    std::lock_guard lock(store->Mutex());
    if (std::optional<RelationshipHandle> handle = store->GetRelationshipNoLock(user_->id)) {
      return std::move(*handle);
    }
  }
  // Reached without a store, without a user, or when the store has no relationship for this id.
  // The two new records belong to this handle alone and it gets no store, so its reads take no
  // lock and its User() is absent.
  const uint64_t id = Id();
  return RelationshipHandle(std::make_shared<discord::Relationship>(id, 0),
                            std::make_shared<discord::Relationship>(id, 0), {});
}

RelationshipHandle::RelationshipHandle(std::shared_ptr<discord::Relationship> discord,
                                       std::shared_ptr<discord::Relationship> game,
                                       std::weak_ptr<state::Users> users)
    : discord_(std::move(discord)), game_(std::move(game)), users_(std::move(users)) {
  // The order matters: the discord side is filled first, from the game side's id or 0, so the next
  // step can read its id without a null check. Given only a game side {5, type 1}, the discord
  // side becomes {5, type 0}.
  if (!discord_) {
    discord_ = std::make_shared<discord::Relationship>(game_ ? game_->id : 0, 0);
  }
  if (!game_) {
    game_ = std::make_shared<discord::Relationship>(discord_->id, 0);
  }
  hasGame_ = discord_->hasPlayedGame || game_->type != 0;
}

// No null check is needed here, since the constructor leaves both records set.
template <typename F>
auto RelationshipHandle::Read(F&& read) const {
  if (std::shared_ptr<state::Users> store = users_.lock()) {
    std::lock_guard lock(store->Mutex());
    return read();
  }
  return read();
}

uint64_t RelationshipHandle::Id() const {
  return Read([this] { return discord_->id; });
}

RelationshipType RelationshipHandle::Type() const {
  return Read([this] { return discord_->type; });
}

RelationshipType RelationshipHandle::DiscordRelationshipType() const { return Type(); }

RelationshipType RelationshipHandle::GameRelationshipType() const {
  return Read([this] { return game_->type; });
}

bool RelationshipHandle::IsSpamRequest() const {
  return Read([this] { return discord_->type == 3 && discord_->isSpamRequest; });
}

std::optional<UserHandle> RelationshipHandle::User() const {
  std::shared_ptr<state::Users> store = users_.lock();
  if (!store) {
    return std::nullopt;
  }
  std::lock_guard lock(store->Mutex());
  return store->GetUserNoLock(discord_->id);
}

}  // namespace discord
