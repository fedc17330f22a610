// The data of READY and READY_SUPPLEMENTAL as the service sends them, for the Discord fake and
// for benchmarks: the current user, friends with their users and presences, direct-message
// channels, user settings and the application.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

namespace discord_fake {

struct ReadyContent {
  uint64_t user_id = 1000;
  std::string username = "fake-user";
  uint64_t application_id = 1400000000000000000;
  std::string session_id = "fake-session-1";
  // Empty: READY carries none.
  std::string resume_gateway_url = "wss://gateway.discord.test";
  int friends = 3;
  int private_channels = 2;
  std::string status = "online";
};

// Friend i (from 0) has the id 2000 + i and the user name "friend-<i>".
uint64_t friend_id(int index);

// {"v", "user", "users", "relationships", "private_channels", "user_settings", "application",
//  "session_id", "resume_gateway_url", "feature_flags": {}}
Json::Value make_ready(const ReadyContent& content);
// {"merged_presences": {"friends": [...], "guilds": []}}: every friend online with an activity.
Json::Value make_ready_supplemental(const ReadyContent& content);

}  // namespace discord_fake
