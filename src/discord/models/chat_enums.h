#pragma once

#include <array>
#include <string_view>

#include "models/json_text.h"

namespace discord::models {

// How a friend is related to the user; the bridge decides which.
enum class DiscordRelationshipKind { discord, game, discordAndGame };

// A friend's presence. The declaration order is also the friends list's sort order.
enum class DiscordPresence { online, idle, doNotDisturb, offline, unknown };

// The connection state the page shows. 1 to 6 are the bridge's state numbers; sdkUnavailable
// stands for any number the bridge should never give.
enum class DiscordConnectionState {
  sdkUnavailable,
  disconnected,
  authorizing,
  connected,
  refreshing,
  rateLimited,
  error,
};

// The JSON words of each enumeration, indexed by value.
inline constexpr std::array<std::string_view, 3> kRelationshipKindWords = {"discord", "game",
                                                                           "discordAndGame"};
inline constexpr std::array<std::string_view, 5> kPresenceWords = {"online", "idle", "doNotDisturb",
                                                                   "offline", "unknown"};
inline constexpr std::array<std::string_view, 7> kConnectionStateWords = {
    "sdkUnavailable", "disconnected", "authorizing", "connected",
    "refreshing",     "rateLimited",  "error"};

std::string_view to_string(DiscordRelationshipKind kind);
std::string_view to_string(DiscordPresence presence);
std::string_view to_string(DiscordConnectionState state);

// The state of a bridge state number: 1 to 6 map to the value of that number, anything else
// to sdkUnavailable.
DiscordConnectionState connection_state_from_bridge(int value);

void to_json(::models::Json& out, DiscordRelationshipKind kind);
void to_json(::models::Json& out, DiscordPresence presence);
void to_json(::models::Json& out, DiscordConnectionState state);

}  // namespace discord::models
