// What the library knows about people: the current user, every user an event described, their
// presences and the current user's relationships with the service and with the game.
//
// Handlers run on the client's loop thread; readers run on any thread. Everything is guarded by
// one recursive mutex, which is also the lock the user, relationship and presence handles take.
// A handler collects what changed under the lock and fires the user-updated event and the
// callbacks only after releasing it. This store never takes another store's lock while holding
// its own.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/event.h"
#include "websocket/gateway_module.h"
#include "websocket/presence.h"
#include "websocket/sdk_logger.h"
#include "websocket/state/user.h"
#include "websocket/user_handle.h"

namespace discord::uv {
class ThreadedEventLoop;
}

namespace discord::state {

class SelfPresence;

// Work that waits for the next relationship or message event; answers true once it has run.
using DispatchCallback = std::function<bool()>;

// A gateway handler that runs `handle(store, d)` while the store lives. An exception (memory
// exhaustion) stops here and is logged: it must not unwind into the transport's C callbacks.
template <typename Store, typename F>
GatewayEventHandler BindGatewayHandler(std::weak_ptr<Store> weak, F handle) {
  return [weak = std::move(weak), handle](const Json::Value& d) {
    const std::shared_ptr<Store> store = weak.lock();
    if (!store) {
      return;
    }
    try {
      std::invoke(handle, *store, d);
    } catch (const std::exception& e) {
      DISCORD_LOG(Error, "Gateway event handler failed: ", e.what());
    }
  };
}

class Users : public GatewayModule, public std::enable_shared_from_this<Users> {
 public:
  using RelationshipCallback = std::function<void(uint64_t userId, bool isDiscordRelationship)>;
  using PresenceCallback = std::function<void(uint64_t userId)>;

  Users(std::shared_ptr<SelfPresence> selfPresence, GatewayLifetime gateway,
        std::shared_ptr<uv::ThreadedEventLoop> loop);
  Users(const Users&) = delete;
  Users& operator=(const Users&) = delete;

  GatewayEventHandlers GetGatewayEventHandlers() override;

  // Fired on the loop thread with the id of a user whose record changed.
  Event<uint64_t> userUpdated;

  // Installed and cleared by the client on the loop thread; an empty callback is skipped.
  void SetRelationshipCreatedCallback(RelationshipCallback callback);
  void SetRelationshipDeletedCallback(RelationshipCallback callback);
  void SetPresenceChangedCallback(PresenceCallback callback);

  // Gateway handlers (loop thread).
  void OnReady(const Json::Value& d);
  void OnReadySupplemental(const Json::Value& d);
  void OnGuildCreateOrUpdate(const Json::Value& d);
  void OnVoiceStateUpdate(const Json::Value& d);
  void OnGuildMemberAdd(const Json::Value& d);
  void OnGuildMemberUpdate(const Json::Value& d);
  void OnChannelCreate(const Json::Value& d);
  void OnMessageCreate(const Json::Value& d);
  void OnMessageFetch(const Json::Value& message) { OnMessageCreate(message); }
  void OnPresenceUpdate(const Json::Value& d);
  void OnRelationshipCreateOrUpdate(const Json::Value& d, bool game, bool update);
  void OnRelationshipRemove(const Json::Value& d, bool game);
  void OnUserUpdate(const Json::Value& d);

  // Readers (any thread). The NoLock forms are for callers that already hold Mutex().
  UserHandle GetCurrentUser() const;
  std::optional<UserHandle> GetCurrentUserV2() const;
  uint64_t GetCurrentUserId() const;
  std::optional<UserHandle> GetUser(uint64_t id) const;
  std::optional<UserHandle> GetUserNoLock(uint64_t id) const;
  std::shared_ptr<User> GetUserDirect(uint64_t id) const;
  // The mention resolver of message markup: the user's global name when known and set.
  std::optional<std::string> GetGlobalName(uint64_t id) const;
  // One handle per id of either relationship map, in no defined order.
  std::vector<RelationshipHandle> GetRelationships() const;
  std::optional<RelationshipHandle> GetRelationship(uint64_t id) const;
  std::optional<RelationshipHandle> GetRelationshipNoLock(uint64_t id) const;
  bool IsBlocked(uint64_t id) const;
  std::optional<PresenceHandle> GetPresence(uint64_t id) const;
  std::optional<PresenceHandle> GetPresenceNoLock(uint64_t id) const;

  // The own presence's entry, put back after every READY (caller holds Mutex()); an id that
  // already has a presence keeps it.
  void InsertOwnPresenceNoLock(uint64_t id, std::shared_ptr<Presence> presence);

  void AddRelationshipDispatchCallback(DispatchCallback callback);
  void InvokeRelationshipDispatchCallbacks();

  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  struct PresenceChange {
    uint64_t updatedUser = 0;
    uint64_t changedPresence = 0;
  };

  uint64_t UserCreateOrUpdate(const Json::Value& json, bool partial);
  PresenceChange PresenceCreateOrUpdate(const Json::Value& json);
  void FireUserUpdated(const std::vector<uint64_t>& ids);
  UserHandle MakeHandle(std::shared_ptr<User> user) const;

  mutable std::recursive_mutex mutex_;
  std::shared_ptr<User> currentUser_;
  std::unordered_map<uint64_t, std::shared_ptr<User>> users_;
  std::unordered_map<uint64_t, std::shared_ptr<Presence>> presences_;
  std::unordered_map<uint64_t, std::shared_ptr<Relationship>> relationships_;
  std::unordered_map<uint64_t, std::shared_ptr<Relationship>> gameRelationships_;
  std::weak_ptr<SelfPresence> selfPresence_;
  GatewayLifetime gateway_;
  // Written by READY before the lock is taken and read by presence parsing: loop thread only.
  uint64_t applicationId_ = 0;
  uint64_t parentApplicationId_ = 0;
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  RelationshipCallback relationshipCreated_;
  RelationshipCallback relationshipDeleted_;
  PresenceCallback presenceChanged_;
  std::list<DispatchCallback> relationshipDispatchCallbacks_;
};

}  // namespace discord::state
