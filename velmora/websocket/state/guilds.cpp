/*
 * Keeps a map from channel id to a shared channel record, which gateway events fill and GetChannel
 * reads. Creation and update fire the changed event once the locked block has ended; READY and
 * deletion fire nothing. Records are shared with the handles given out, so they can outlive their
 * map entry.
 */
#include "websocket/state/guilds.h"

#include <utility>

#include "websocket/json_utils.h"

namespace discord::state {

Guilds::Guilds(GatewayLifetime gateway, std::shared_ptr<uv::ThreadedEventLoop> loop)
    : gateway_(std::move(gateway)), loop_(std::move(loop)) {}

void Guilds::SetUsers(std::weak_ptr<Users> users) {
  std::lock_guard lock(mutex_);
  users_ = std::move(users);
}

GatewayEventHandlers Guilds::GetGatewayEventHandlers() {
  // weak_from_this needs a shared_ptr that already owns the store, so the handlers cannot be
  // requested from the constructor.
  auto bind = [weak = weak_from_this()](auto handle) { return BindGatewayHandler(weak, handle); };
  GatewayEventHandlers handlers;
  handlers.emplace_back("READY", bind(&Guilds::OnReady));
  handlers.emplace_back("MESSAGE_CREATE", bind(&Guilds::OnMessageCreate));
  handlers.emplace_back("CHANNEL_CREATE", bind(&Guilds::OnChannelCreate));
  handlers.emplace_back("CHANNEL_UPDATE", bind(&Guilds::OnChannelUpdate));
  handlers.emplace_back("CHANNEL_DELETE", bind(&Guilds::OnChannelDelete));
  return handlers;
}

void Guilds::OnReady(const Json::Value& d) {
  std::lock_guard lock(mutex_);
  // Cleared before the shape check: a READY without a channel list leaves the store empty.
  channels_.clear();
  const Json::Value& list = JsonMember(d, "private_channels");
  if (!list.isArray()) {
    return;
  }
  for (const Json::Value& element : list) {
    auto channel = std::make_shared<Channel>(0, element);
    // A channel without a readable id could never be found again.
    if (channel->id != 0) {
      // emplace keeps the first channel of an id and drops later ones in the same list.
      channels_.emplace(channel->id, std::move(channel));
    }
  }
}

void Guilds::OnMessageCreate(const Json::Value& message) {
  if (HasMember(message, "channel")) {
    OnChannelCreate(JsonMember(message, "channel"));
  }
}

void Guilds::OnChannelCreate(const Json::Value& json) {
  auto channel = std::make_shared<Channel>(0, json);
  // Read now because channel is moved from below, while the id is still needed for the event.
  const uint64_t id = channel->id;
  if (id == 0) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // A known id keeps its record and fires nothing; only an update changes an existing channel.
    if (!channels_.emplace(id, std::move(channel)).second) {
      return;
    }
  }
  channelChanged(id);
}

void Guilds::OnChannelUpdate(const Json::Value& json) {
  const uint64_t id = SnowflakeMember(json, "id");
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(id);
    if (it == channels_.end()) {
      return;
    }
    // Changes the record in place, so handles given out earlier see the new values. An update that
    // alters nothing returns false and stays silent.
    changed = it->second->FromJson(json);
  }
  if (changed) {
    channelChanged(id);
  }
}

void Guilds::OnChannelDelete(const Json::Value& json) {
  std::lock_guard lock(mutex_);
  // Gives up only the map's share of the record.
  channels_.erase(SnowflakeMember(json, "id"));
}

std::optional<ChannelHandle> Guilds::GetChannel(uint64_t id) const {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Channel> channel = GetChannelDirectNoLock(id);
  if (!channel) {
    return std::nullopt;
  }
  // In a const method shared_from_this yields a pointer to const, and the cast gives the handle a
  // non-const store.
  return ChannelHandle(std::move(channel), gateway_,
                       std::const_pointer_cast<Guilds>(shared_from_this()), users_);
}

std::shared_ptr<Channel> Guilds::GetChannelDirectNoLock(uint64_t id) const {
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

}  // namespace discord::state
