// A store fed by the gateway's dispatch events.
//
// At every READY the gateway socket asks each attached module for its handlers and files them by
// event name, modules in the fixed order below, each module's list in its own order. A module
// may list one function under several names. Handlers run on the loop thread with the event's
// "d" value.
#pragma once

#include <json/json.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace discord {

using GatewayEventHandler = std::function<void(const Json::Value& data)>;
using GatewayEventHandlers = std::vector<std::pair<std::string, GatewayEventHandler>>;

class GatewayModule {
 public:
  virtual ~GatewayModule() = default;
  virtual GatewayEventHandlers GetGatewayEventHandlers() = 0;
};

// The order in which modules receive an event. "Calls", "Lobbies", "Streams" and
// "UserMessageSummaries" belong to features this library does not have; they keep their places
// so that the service's flags (which name modules) address the same ones. The socket's own
// handlers come last, so it learns a READY's session after the stores took their data.
inline constexpr std::array<std::string_view, 9> kGatewayModuleOrder = {
    "Users",        "Calls",        "Guilds",  "Messages",
    "Lobbies",      "SelfPresence", "Streams", "UserMessageSummaries",
    "GatewaySocket"};

}  // namespace discord
