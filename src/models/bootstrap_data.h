#pragma once

#include <vector>

#include "discord/models/send_history_item.h"
#include "models/app_settings.h"
#include "models/history_item.h"
#include "models/json_text.h"

namespace models {

// Everything the page needs at first load. Written only.
//
// Its writer is inline on purpose: the send-history record belongs to the chat integration's
// records (target parvela_discord_models), which themselves build on this library, so whoever
// writes this record links parvela_discord_models.
struct BootstrapData {
  AppSettings settings{};
  std::vector<HistoryItem> history{};                                    // newest first
  std::vector<discord::models::DiscordSendHistoryItem> discord_sends{};  // newest first

  friend bool operator==(const BootstrapData&, const BootstrapData&) = default;
};

// {"settings","history","discordSends"}.
inline void to_json(Json& out, const BootstrapData& data) {
  out = Json::object();
  out["settings"] = data.settings;
  out["history"] = data.history;
  out["discordSends"] = data.discord_sends;
}

}  // namespace models
