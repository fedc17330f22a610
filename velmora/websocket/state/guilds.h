// The conversation channels the client knows: the direct-message channels of READY, those that
// channel events create or change, and those carried inside messages.
//
// Handlers run on the client's loop thread; GetChannel and the channel handles run on any
// thread. One recursive mutex guards the map and every record; it is never held while the
// channel-changed event fires. Lock order: this lock may be held while the Users store's is
// taken, never the reverse.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "common/event.h"
#include "websocket/channel_handle.h"
#include "websocket/state/users.h"

namespace discord::state {

class Guilds : public GatewayModule, public std::enable_shared_from_this<Guilds> {
 public:
  Guilds(GatewayLifetime gateway, std::shared_ptr<uv::ThreadedEventLoop> loop);
  Guilds(const Guilds&) = delete;
  Guilds& operator=(const Guilds&) = delete;

  // The Users store whose users name the channels; the socket wires it once both exist.
  void SetUsers(std::weak_ptr<Users> users);

  GatewayEventHandlers GetGatewayEventHandlers() override;

  // Fired on the loop thread with the id of a channel an event added or changed.
  Event<uint64_t> channelChanged;

  void OnReady(const Json::Value& d);
  void OnMessageCreate(const Json::Value& message);
  void OnChannelCreate(const Json::Value& channel);
  void OnChannelUpdate(const Json::Value& channel);
  void OnChannelDelete(const Json::Value& channel);

  std::optional<ChannelHandle> GetChannel(uint64_t id) const;
  // For callers that hold Mutex().
  std::shared_ptr<Channel> GetChannelDirectNoLock(uint64_t id) const;

  std::recursive_mutex& Mutex() const { return mutex_; }

 private:
  mutable std::recursive_mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<Channel>> channels_;
  GatewayLifetime gateway_;
  std::weak_ptr<Users> users_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
};

}  // namespace discord::state
