/*
 * Turns the chat enumerations into their JSON words, and bridge state numbers into connection
 * states. An enumerator's value is the index into its word table, without a bounds check, so
 * declaration and table must keep the same order and length.
 */
#include "discord/models/chat_enums.h"

#include <cstddef>

namespace discord::models {

std::string_view to_string(DiscordRelationshipKind kind) {
  return kRelationshipKindWords[static_cast<std::size_t>(kind)];
}

std::string_view to_string(DiscordPresence presence) {
  return kPresenceWords[static_cast<std::size_t>(presence)];
}

std::string_view to_string(DiscordConnectionState state) {
  return kConnectionStateWords[static_cast<std::size_t>(state)];
}

DiscordConnectionState connection_state_from_bridge(int value) {
  // Checked before the cast, so 0 and 7 both give sdkUnavailable while 5 gives rateLimited.
  if (value < 1 || value > 6) return DiscordConnectionState::sdkUnavailable;
  return static_cast<DiscordConnectionState>(value);
}

void to_json(::models::Json& out, DiscordRelationshipKind kind) { out = to_string(kind); }
void to_json(::models::Json& out, DiscordPresence presence) { out = to_string(presence); }
void to_json(::models::Json& out, DiscordConnectionState state) { out = to_string(state); }

}  // namespace discord::models
