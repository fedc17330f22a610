// Every social record reader and store handler over one gateway payload: the readers of users,
// relationships, presences, channels and messages, and each handler of the Users, guilds and
// messages stores, given the payload itself and its "d" member.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "websocket/json_utils.h"
#include "websocket/markup.h"
#include "websocket/message_handle.h"
#include "websocket/state/guilds.h"
#include "websocket/state/messages.h"
#include "websocket/state/users.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace discord;
  const Json::Value json = ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  const Json::Value& d = JsonMember(json, "d");

  User user;
  user.FromJson(json, true);
  user.FromJson(json, false);
  Relationship relationship(json);
  Presence presence(json, 500, 600);
  presence.FromJson(d, 500, 0);
  Channel channel(0, json);
  channel.FromJson(d);
  Message message(json, "shown", 7);
  message.FromJson(d);

  auto gateway = std::make_shared<int>();
  auto users = std::make_shared<state::Users>(nullptr, gateway, nullptr);
  auto guilds = std::make_shared<state::Guilds>(gateway, nullptr);
  guilds->SetUsers(users);
  auto messages = std::make_shared<state::Messages>(users, guilds, gateway, nullptr);
  for (const auto& module : {users->GetGatewayEventHandlers(), guilds->GetGatewayEventHandlers(),
                             messages->GetGatewayEventHandlers()}) {
    for (const auto& [event, handler] : module) {
      handler(json);
      handler(d);
    }
  }
  // Read back through the handles what the handlers stored.
  for (const RelationshipHandle& r : users->GetRelationships()) {
    if (std::optional<UserHandle> u = r.User()) {
      (void)u->AvatarUrl(UserHandle::AvatarType::Gif, UserHandle::AvatarType::Png);
      (void)u->Status();
    }
  }
  if (std::optional<ChannelHandle> c = guilds->GetChannel(SnowflakeMember(d, "channel_id"))) {
    (void)c->Name();
    (void)c->IconUrl(0);
  }
  (void)messages->GetDmMessages(SnowflakeMember(JsonMember(d, "author"), "id"), 10);
  return 0;
}
