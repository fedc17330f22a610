/*
 * Stores the users, presences and relationships learned from gateway events and gives out handles
 * to them. An event handler takes the mutex, changes the maps through UserCreateOrUpdate or
 * PresenceCreateOrUpdate, releases the mutex and only then runs callbacks with the ids it
 * collected. Records are shared pointers changed in place, so whoever holds one sees later updates
 * until READY replaces the records. The NoLock methods and the two CreateOrUpdate helpers expect
 * the caller to hold the mutex. Some locked methods call others that lock again, so the mutex has
 * to be recursive.
 */
#include "websocket/state/users.h"

#include <unordered_set>

#include "websocket/json_utils.h"
#include "websocket/sdk_logger.h"

namespace discord::state {
namespace {

// Each element of `value` when it is an array; nothing otherwise.
template <typename F>
void ForEachElement(const Json::Value& value, F&& apply) {
  // Iterating a jsoncpp object would visit its member values, so anything but an array has to be
  // turned away here.
  if (!value.isArray()) {
    return;
  }
  for (const Json::Value& element : value) {
    apply(element);
  }
}

void FillRelationships(const Json::Value& list,
                       std::unordered_map<uint64_t, std::shared_ptr<Relationship>>& map) {
  // Clearing first means that a missing list leaves the map empty. If an id is listed twice,
  // emplace keeps the first entry.
  map.clear();
  ForEachElement(list, [&map](const Json::Value& element) {
    auto relationship = std::make_shared<Relationship>(element);
    const uint64_t id = relationship->id;
    map.emplace(id, std::move(relationship));
  });
}

}  // namespace

Users::Users(std::shared_ptr<SelfPresence> selfPresence, GatewayLifetime gateway,
             std::shared_ptr<uv::ThreadedEventLoop> loop)
    : selfPresence_(selfPresence), gateway_(std::move(gateway)), loop_(std::move(loop)) {}

GatewayEventHandlers Users::GetGatewayEventHandlers() {
  auto bind = [weak = weak_from_this()](auto handle) { return BindGatewayHandler(weak, handle); };
  GatewayEventHandlers handlers;
  handlers.emplace_back("READY", bind(&Users::OnReady));
  handlers.emplace_back("READY_SUPPLEMENTAL", bind(&Users::OnReadySupplemental));
  handlers.emplace_back("GUILD_CREATE", bind(&Users::OnGuildCreateOrUpdate));
  handlers.emplace_back("GUILD_UPDATE", bind(&Users::OnGuildCreateOrUpdate));
  handlers.emplace_back("VOICE_STATE_UPDATE", bind(&Users::OnVoiceStateUpdate));
  handlers.emplace_back("GUILD_MEMBER_ADD", bind(&Users::OnGuildMemberAdd));
  handlers.emplace_back("GUILD_MEMBER_UPDATE", bind(&Users::OnGuildMemberUpdate));
  handlers.emplace_back("CHANNEL_CREATE", bind(&Users::OnChannelCreate));
  handlers.emplace_back("MESSAGE_CREATE", bind(&Users::OnMessageCreate));
  handlers.emplace_back("MESSAGE_UPDATE", bind(&Users::OnMessageCreate));
  handlers.emplace_back("LOBBY_MESSAGE_CREATE", bind(&Users::OnMessageCreate));
  handlers.emplace_back("PRESENCE_UPDATE", bind(&Users::OnPresenceUpdate));
  // The event's kind is fixed when the handler is bound: `game` picks the map, and `update`
  // silences the created callback when the type stays the same.
  auto relationship = [&bind](bool game, bool update) {
    return bind([game, update](Users& users, const Json::Value& d) {
      users.OnRelationshipCreateOrUpdate(d, game, update);
    });
  };
  auto removal = [&bind](bool game) {
    return bind(
        [game](Users& users, const Json::Value& d) { users.OnRelationshipRemove(d, game); });
  };
  handlers.emplace_back("RELATIONSHIP_ADD", relationship(false, false));
  handlers.emplace_back("RELATIONSHIP_UPDATE", relationship(false, true));
  handlers.emplace_back("RELATIONSHIP_REMOVE", removal(false));
  handlers.emplace_back("GAME_RELATIONSHIP_ADD", relationship(true, false));
  handlers.emplace_back("GAME_RELATIONSHIP_REMOVE", removal(true));
  handlers.emplace_back("USER_UPDATE", bind(&Users::OnUserUpdate));
  return handlers;
}

void Users::SetRelationshipCreatedCallback(RelationshipCallback callback) {
  relationshipCreated_ = std::move(callback);
}

void Users::SetRelationshipDeletedCallback(RelationshipCallback callback) {
  relationshipDeleted_ = std::move(callback);
}

void Users::SetPresenceChangedCallback(PresenceCallback callback) {
  presenceChanged_ = std::move(callback);
}

// Answers the id only when an already known user changed. A new user, an unchanged one and an
// unreadable id all give 0, so callers don't report a first sighting: unknown user 7 is stored and
// gives 0, and a later rename gives 7.
uint64_t Users::UserCreateOrUpdate(const Json::Value& json, bool partial) {
  const uint64_t id = SnowflakeMember(json, "id");
  if (id == 0) {
    // No user of the service has id 0: an object without a readable id teaches nothing.
    return 0;
  }
  if (auto it = users_.find(id); it != users_.end()) {
    return it->second->FromJson(json, partial) ? id : 0;
  }
  auto user = std::make_shared<User>();
  // A first sighting is read in full even when a partial read was asked for, since there are no
  // earlier fields to keep.
  user->FromJson(json, false);
  users_.emplace(id, std::move(user));
  return 0;
}

// Applies one presence and reports separately whether its user and the presence itself changed.
// The user is named either by a "user" object or by a plain "user_id".
Users::PresenceChange Users::PresenceCreateOrUpdate(const Json::Value& json) {
  PresenceChange change;
  uint64_t id = 0;
  if (const Json::Value& user = JsonMember(json, "user"); HasMember(json, "user")) {
    id = SnowflakeMember(user, "id");
    // Partial, because the user object here may carry little more than the id, and a full read
    // would wipe the known name. It runs before the check for the current user, so that user's
    // record is still updated.
    change.updatedUser = UserCreateOrUpdate(user, true);
  } else {
    id = SnowflakeMember(json, "user_id");
  }
  const uint64_t currentId = currentUser_ ? currentUser_->id : 0;
  // The current user's entry is the record SelfPresence owns and announces; applying the event
  // would overwrite the status chosen in the settings.
  if (id == currentId) {
    // The own presence follows the user's settings only.
    DISCORD_LOG(Warning, "Received Presence Update for Current User");
    return change;
  }
  if (id == 0) {
    return change;
  }
  if (auto it = presences_.find(id); it != presences_.end()) {
    if (it->second->FromJson(json, applicationId_, parentApplicationId_)) {
      change.changedPresence = id;
    }
    return change;
  }
  // A presence seen for the first time counts as changed, while a known one counts only if its
  // content differs.
  presences_.emplace(id, std::make_shared<Presence>(json, applicationId_, parentApplicationId_));
  change.changedPresence = id;
  return change;
}

void Users::FireUserUpdated(const std::vector<uint64_t>& ids) {
  for (uint64_t id : ids) {
    userUpdated(id);
  }
}

void Users::OnReady(const Json::Value& d) {
  const Json::Value& application = JsonMember(d, "application");
  if (HasMember(application, "id")) {
    applicationId_ = SnowflakeMember(application, "id");
  }
  if (HasMember(application, "parent_id")) {
    parentApplicationId_ = SnowflakeMember(application, "parent_id");
  }
  {
    // The whole store is rebuilt under one lock, so other threads see either the old content or
    // the new, never a mix.
    std::lock_guard lock(mutex_);
    // This also drops the current user's presence. SelfPresence puts it back in its own READY
    // handler, which therefore has to run after this one.
    presences_.clear();
    users_.clear();
    currentUser_ = std::make_shared<User>();
    currentUser_->FromJson(JsonMember(d, "user"), false);
    // The map and currentUser_ share one record, so an update found by id reaches both. It goes in
    // before the "users" list because emplace then ignores a second entry for the same id.
    users_.emplace(currentUser_->id, currentUser_);
    ForEachElement(JsonMember(d, "users"), [this](const Json::Value& element) {
      auto user = std::make_shared<User>();
      user->FromJson(element, false);
      if (user->id != 0) {
        users_.emplace(user->id, std::move(user));
      }
    });
    FillRelationships(JsonMember(d, "relationships"), relationships_);
    FillRelationships(JsonMember(d, "game_relationships"), gameRelationships_);
  }
  InvokeRelationshipDispatchCallbacks();
}

// Fills in the initial presences without running callbacks: the reported changes are dropped.
// "guilds" is a list of lists, one per guild, hence the nested loops.
void Users::OnReadySupplemental(const Json::Value& d) {
  std::lock_guard lock(mutex_);
  const Json::Value& merged = JsonMember(d, "merged_presences");
  ForEachElement(JsonMember(merged, "friends"),
                 [this](const Json::Value& presence) { PresenceCreateOrUpdate(presence); });
  ForEachElement(JsonMember(merged, "guilds"), [this](const Json::Value& guild) {
    ForEachElement(guild,
                   [this](const Json::Value& presence) { PresenceCreateOrUpdate(presence); });
  });
}

void Users::OnPresenceUpdate(const Json::Value& d) {
  std::vector<uint64_t> updatedUsers;
  std::vector<uint64_t> changedPresences;
  {
    std::lock_guard lock(mutex_);
    auto apply = [&](const Json::Value& element) {
      const PresenceChange change = PresenceCreateOrUpdate(element);
      if (change.updatedUser != 0) {
        updatedUsers.push_back(change.updatedUser);
      }
      if (change.changedPresence != 0) {
        changedPresences.push_back(change.changedPresence);
      }
      const Json::Value& played = JsonMember(element, "has_played_game");
      const Json::Value& user = JsonMember(element, "user");
      if (HasMember(element, "has_played_game") && HasMember(user, "id")) {
        // Only a service relationship that is already known takes the flag. The type check is
        // needed because jsoncpp's asBool throws on a text or an array.
        if (auto it = relationships_.find(SnowflakeMember(user, "id"));
            it != relationships_.end() && (played.isBool() || played.isNumeric())) {
          it->second->hasPlayedGame = played.asBool();
        }
      }
    };
    // The event may hold one presence or an array of them.
    if (d.isArray()) {
      ForEachElement(d, apply);
    } else {
      apply(d);
    }
  }
  // Runs after the lock is released; user changes are reported before presence changes.
  FireUserUpdated(updatedUsers);
  if (presenceChanged_) {
    for (uint64_t id : changedPresences) {
      presenceChanged_(id);
    }
  }
}

void Users::OnRelationshipCreateOrUpdate(const Json::Value& d, bool game, bool update) {
  const uint64_t id = SnowflakeMember(d, "id");
  if (id == 0) {
    // Not about any user: nothing to keep or report.
    return;
  }
  RelationshipType oldType = 0;
  RelationshipType newType = 0;
  uint64_t updatedUser = 0;
  {
    std::lock_guard lock(mutex_);
    auto& map = game ? gameRelationships_ : relationships_;
    // A known record is read in place, so handles that share it see the new type. For an unknown
    // id oldType stays 0.
    if (auto it = map.find(id); it != map.end()) {
      oldType = it->second->type;
      it->second->FromJson(d);
      newType = it->second->type;
    } else {
      auto relationship = std::make_shared<Relationship>(d);
      newType = relationship->type;
      map.emplace(id, std::move(relationship));
    }
    if (HasMember(d, "user")) {
      updatedUser = UserCreateOrUpdate(JsonMember(d, "user"), false);
    }
  }
  if (updatedUser != 0) {
    userUpdated(updatedUser);
  }
  // An update from 3 to 1 runs the created callback, an update from 1 to 1 runs neither, and one
  // from 1 to 0 runs the deleted callback although the record stays in the map. An add event runs
  // the created callback even when the type is the same. The second argument is true for the
  // service's side and false for the game's.
  if (newType != 0) {
    if (relationshipCreated_ && !(update && newType == oldType)) {
      relationshipCreated_(id, !game);
    }
  } else if (relationshipDeleted_) {
    relationshipDeleted_(id, !game);
  }
  InvokeRelationshipDispatchCallbacks();
}

// The deleted callback runs even if no such relationship was stored. Erasing only drops the map's
// reference, so a record held elsewhere lives on.
void Users::OnRelationshipRemove(const Json::Value& d, bool game) {
  const uint64_t id = SnowflakeMember(d, "id");
  if (id == 0) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    (game ? gameRelationships_ : relationships_).erase(id);
  }
  if (relationshipDeleted_) {
    relationshipDeleted_(id, !game);
  }
  InvokeRelationshipDispatchCallbacks();
}

// A full read, so members missing from the object are reset. The guild member events pass their
// "user" object through here as well.
void Users::OnUserUpdate(const Json::Value& d) {
  uint64_t updated = 0;
  {
    std::lock_guard lock(mutex_);
    updated = UserCreateOrUpdate(d, false);
  }
  if (updated != 0) {
    userUpdated(updated);
  }
}

void Users::OnGuildCreateOrUpdate(const Json::Value& d) {
  std::vector<uint64_t> updatedUsers;
  std::vector<uint64_t> changedPresences;
  {
    std::lock_guard lock(mutex_);
    // Members go before presences: a presence that names only an id would otherwise create a bare
    // user, and the full member object would then be reported as a change to it.
    ForEachElement(JsonMember(d, "members"), [&](const Json::Value& member) {
      if (uint64_t id = UserCreateOrUpdate(JsonMember(member, "user"), false); id != 0) {
        updatedUsers.push_back(id);
      }
    });
    // Reports each id once, in order of its first change: changes for 5, 8 and 5 give callbacks
    // for 5 and 8.
    std::unordered_set<uint64_t> seen;
    ForEachElement(JsonMember(d, "presences"), [&](const Json::Value& presence) {
      if (uint64_t id = PresenceCreateOrUpdate(presence).changedPresence;
          id != 0 && seen.insert(id).second) {
        changedPresences.push_back(id);
      }
    });
  }
  FireUserUpdated(updatedUsers);
  if (presenceChanged_) {
    for (uint64_t id : changedPresences) {
      presenceChanged_(id);
    }
  }
}

void Users::OnVoiceStateUpdate(const Json::Value& d) {
  const Json::Value& member = JsonMember(d, "member");
  if (!member.isObject()) {
    return;
  }
  uint64_t updated = 0;
  {
    std::lock_guard lock(mutex_);
    updated = UserCreateOrUpdate(JsonMember(member, "user"), false);
  }
  if (updated != 0) {
    userUpdated(SnowflakeMember(d, "user_id"));
  }
}

void Users::OnGuildMemberAdd(const Json::Value& d) { OnUserUpdate(JsonMember(d, "user")); }

void Users::OnGuildMemberUpdate(const Json::Value& d) { OnUserUpdate(JsonMember(d, "user")); }

void Users::OnChannelCreate(const Json::Value& d) {
  std::lock_guard lock(mutex_);
  ForEachElement(JsonMember(d, "recipients"),
                 [this](const Json::Value& user) { UserCreateOrUpdate(user, false); });
}

// Learns users without reporting them, since the returned ids are dropped; known records still
// change in place.
void Users::OnMessageCreate(const Json::Value& d) {
  std::lock_guard lock(mutex_);
  ForEachElement(JsonMember(d, "mentions"),
                 [this](const Json::Value& user) { UserCreateOrUpdate(user, true); });
  const Json::Value& author = JsonMember(d, "author");
  // The author is read in full, so one without a username would wipe a known user's fields. A
  // webhook's message is skipped because its author is not a user account.
  if (HasMember(author, "username") && !HasMember(d, "webhook_id")) {
    UserCreateOrUpdate(author, false);
  }
  ForEachElement(JsonMember(JsonMember(d, "channel"), "recipients"),
                 [this](const Json::Value& user) { UserCreateOrUpdate(user, false); });
}

// Const getters need the cast because a handle takes a non-const store. shared_from_this throws
// unless a shared_ptr owns this object.
UserHandle Users::MakeHandle(std::shared_ptr<User> user) const {
  return UserHandle(std::move(user), gateway_, std::const_pointer_cast<Users>(shared_from_this()));
}

UserHandle Users::GetCurrentUser() const {
  std::lock_guard lock(mutex_);
  // Before READY this gives a handle to a blank user with id 0, where GetCurrentUserV2 gives
  // nothing.
  return MakeHandle(currentUser_ ? currentUser_ : std::make_shared<User>());
}

std::optional<UserHandle> Users::GetCurrentUserV2() const {
  std::lock_guard lock(mutex_);
  if (!currentUser_) {
    return std::nullopt;
  }
  return MakeHandle(currentUser_);
}

uint64_t Users::GetCurrentUserId() const {
  std::lock_guard lock(mutex_);
  return currentUser_ ? currentUser_->id : 0;
}

std::optional<UserHandle> Users::GetUser(uint64_t id) const {
  std::lock_guard lock(mutex_);
  return GetUserNoLock(id);
}

std::optional<UserHandle> Users::GetUserNoLock(uint64_t id) const {
  auto it = users_.find(id);
  if (it == users_.end()) {
    return std::nullopt;
  }
  return MakeHandle(it->second);
}

// Hands out the live record, not a copy. Events change it under the mutex, so reading its fields
// from another thread needs that lock too.
std::shared_ptr<User> Users::GetUserDirect(uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = users_.find(id);
  return it == users_.end() ? nullptr : it->second;
}

// An unknown user and a known user without a global name give the same empty answer.
std::optional<std::string> Users::GetGlobalName(uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = users_.find(id);
  if (it == users_.end()) {
    return std::nullopt;
  }
  return it->second->globalName;
}

// Gives one handle per user even when both sides know them: service ids 1 and 2 with game ids 2
// and 3 give three handles. The reserved size, four here, is only an upper bound, and the order is
// that of unordered maps.
std::vector<RelationshipHandle> Users::GetRelationships() const {
  std::lock_guard lock(mutex_);
  std::vector<RelationshipHandle> list;
  list.reserve(relationships_.size() + gameRelationships_.size());
  for (const auto& [id, relationship] : relationships_) {
    if (std::optional<RelationshipHandle> handle = GetRelationship(id)) {
      list.push_back(std::move(*handle));
    }
  }
  for (const auto& [id, relationship] : gameRelationships_) {
    if (!relationships_.contains(id)) {
      if (std::optional<RelationshipHandle> handle = GetRelationship(id)) {
        list.push_back(std::move(*handle));
      }
    }
  }
  return list;
}

std::optional<RelationshipHandle> Users::GetRelationship(uint64_t id) const {
  std::lock_guard lock(mutex_);
  return GetRelationshipNoLock(id);
}

// Joins both sides of a tie. Either side may be null in the handle, but not both: with neither
// there is no handle. The handle gets a weak pointer, so it doesn't keep the store alive.
std::optional<RelationshipHandle> Users::GetRelationshipNoLock(uint64_t id) const {
  std::weak_ptr<Users> self = std::const_pointer_cast<Users>(shared_from_this());
  auto discordSide = relationships_.find(id);
  std::shared_ptr<Relationship> discord =
      discordSide == relationships_.end() ? nullptr : discordSide->second;
  if (auto gameSide = gameRelationships_.find(id); gameSide != gameRelationships_.end()) {
    return RelationshipHandle(std::move(discord), gameSide->second, std::move(self));
  }
  if (discord) {
    return RelationshipHandle(std::move(discord), nullptr, std::move(self));
  }
  return std::nullopt;
}

bool Users::IsBlocked(uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = relationships_.find(id);
  // Type 2 is blocked; only the service's side is asked, never the game's.
  return it != relationships_.end() && it->second->type == 2;
}

std::optional<PresenceHandle> Users::GetPresence(uint64_t id) const {
  std::lock_guard lock(mutex_);
  return GetPresenceNoLock(id);
}

std::optional<PresenceHandle> Users::GetPresenceNoLock(uint64_t id) const {
  auto it = presences_.find(id);
  if (it == presences_.end()) {
    return std::nullopt;
  }
  return PresenceHandle(it->second, std::const_pointer_cast<Users>(shared_from_this()));
}

// emplace does nothing if the id already has an entry, so this relies on READY having cleared the
// map. The pointer is shared with SelfPresence, so later status changes show up without another
// insert.
void Users::InsertOwnPresenceNoLock(uint64_t id, std::shared_ptr<Presence> presence) {
  presences_.emplace(id, std::move(presence));
}

// The callback is tried at once and answers whether it is done; only one that answers false is
// queued.
void Users::AddRelationshipDispatchCallback(DispatchCallback callback) {
  if (callback()) {
    return;
  }
  DISCORD_LOG(Verbose, "Relationship dispatch callback not ready to be invoked, queueing.");
  relationshipDispatchCallbacks_.push_back(std::move(callback));
}

// Tries the queue from the oldest on and stops at the first callback that is done, so a call
// completes one at most. If A answers false and B true, B is removed, A stays and C is not tried
// until the next call.
void Users::InvokeRelationshipDispatchCallbacks() {
  for (auto it = relationshipDispatchCallbacks_.begin(); it != relationshipDispatchCallbacks_.end();
       ++it) {
    if ((*it)()) {
      relationshipDispatchCallbacks_.erase(it);
      // Returning here is required, since erase has made the iterator invalid.
      return;
    }
    DISCORD_LOG(Verbose, "Relationship dispatch callback not ready to be invoked.");
  }
}

}  // namespace discord::state
