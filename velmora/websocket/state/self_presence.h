// The current user's own presence: the status and custom status chosen in the service's user
// settings, shared with the Users store as the current user's presence and announced to the
// gateway (op 3) whenever they change, at most 5 times in any 20,000 ms.
//
// Loop thread only, except the presence record, which handles read from other threads: every
// change of it happens under the Users store's lock.
#pragma once

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "websocket/gateway_module.h"
#include "websocket/presence.h"
#include "websocket/state/rate_limiter.h"

namespace discord {

class GatewaySocket;
namespace uv {
class ThreadedEventLoop;
}

// Sends op 3 with `status`, the custom status as an activity of type 4 (when not empty) and
// `activity` (when set); "since" is written as decimal text.
void SendPresenceUpdate(GatewaySocket& socket, StatusType status, const std::string& customStatus,
                        const std::optional<Activity>& activity, bool afk, uint64_t since);

namespace state {

class Users;

class SelfPresence : public GatewayModule, public std::enable_shared_from_this<SelfPresence> {
 public:
  static constexpr size_t kMaxAnnouncements = 5;
  static constexpr int64_t kAnnouncementWindowMs = 20000;

  // On the loop thread. `clock` defaults to the loop's own time and timers.
  SelfPresence(std::shared_ptr<uv::ThreadedEventLoop> loop, std::weak_ptr<GatewaySocket> socket,
               std::shared_ptr<LoopClock> clock = nullptr);
  SelfPresence(const SelfPresence&) = delete;
  SelfPresence& operator=(const SelfPresence&) = delete;

  // The Users store that shares the presence; the socket wires it once both exist.
  void SetUsers(std::weak_ptr<Users> users);

  GatewayEventHandlers GetGatewayEventHandlers() override;
  void OnReady(const Json::Value& d);
  void OnUserSettingsUpdate(const Json::Value& d) { UpdateSettings(d); }
  // Applies a user-settings object. Note the asymmetry of the service's settings: an object
  // without "status" keeps the status, one without "custom_status" removes the custom status.
  void UpdateSettings(const Json::Value& settings);

  const std::shared_ptr<Presence>& OwnPresence() const { return ownPresence_; }

 private:
  void Announce();

  std::weak_ptr<GatewaySocket> socket_;
  std::weak_ptr<Users> users_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  RateLimiter rateLimiter_;
  std::optional<std::chrono::system_clock::time_point> customStatusExpiry_;
  std::string applicationName_;
  uint64_t applicationId_ = 0;
  uint64_t parentApplicationId_ = 0;
  std::shared_ptr<Presence> ownPresence_ = std::make_shared<Presence>(StatusType::Online);
  bool allowActivityPartyPrivacyFriends_ = false;
  bool allowActivityPartyPrivacyVoiceChannel_ = false;
  bool showCurrentGame_ = false;
};

}  // namespace state
}  // namespace discord
