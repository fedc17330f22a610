/*
 * Builds the JSON of the two payloads from a ReadyContent. Both builders number the friends from 0
 * and take their ids from friend_id(), so passing the same content to both makes each presence's
 * user_id match a user and a relationship. Nothing is kept between calls, so equal content gives
 * equal JSON.
 */
#include "discord_fake/ready_payloads.h"

namespace discord_fake {
namespace {

// Ids are written as decimal strings, as the service does: a JSON number read as a double loses
// digits above 2^53.
Json::Value user_object(uint64_t id, const std::string& name) {
  Json::Value user(Json::objectValue);
  user["id"] = std::to_string(id);
  user["username"] = name;
  user["global_name"] = name + " (global)";
  user["discriminator"] = "0";
  user["avatar"] = Json::nullValue;
  user["public_flags"] = 0;
  user["bot"] = false;
  return user;
}

}  // namespace

uint64_t friend_id(int index) { return 2000 + static_cast<uint64_t>(index); }

Json::Value make_ready(const ReadyContent& content) {
  Json::Value ready(Json::objectValue);
  ready["v"] = 9;
  ready["user"] = user_object(content.user_id, content.username);
  // Set explicitly so that a content without friends yields [] rather than a missing key.
  ready["users"] = Json::Value(Json::arrayValue);
  ready["relationships"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < content.friends; ++i) {
    const std::string id = std::to_string(friend_id(i));
    ready["users"].append(user_object(friend_id(i), "friend-" + std::to_string(i)));
    Json::Value relationship(Json::objectValue);
    relationship["id"] = id;
    relationship["type"] = 1;
    relationship["user_id"] = id;
    relationship["nickname"] = Json::nullValue;
    relationship["since"] = "2024-01-01T00:00:00.000000+00:00";
    ready["relationships"].append(relationship);
  }
  ready["private_channels"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < content.private_channels; ++i) {
    Json::Value channel(Json::objectValue);
    channel["id"] = std::to_string(1100000000000000000 + static_cast<uint64_t>(i));
    channel["type"] = 1;
    channel["last_message_id"] = Json::nullValue;
    channel["recipient_ids"] = Json::Value(Json::arrayValue);
    // Channels go round the friends: with 3 friends, channel 4 gets 4 % 3 = 1, so id 2001. With no
    // friends the condition avoids a modulo by zero and names id 2000, although `users` is then
    // empty.
    channel["recipient_ids"].append(
        std::to_string(friend_id(content.friends > 0 ? i % content.friends : 0)));
    ready["private_channels"].append(channel);
  }
  ready["user_settings"]["status"] = content.status;
  ready["user_settings"]["custom_status"] = Json::nullValue;
  ready["application"]["id"] = std::to_string(content.application_id);
  ready["application"]["name"] = "Fake Application";
  ready["session_id"] = content.session_id;
  if (!content.resume_gateway_url.empty()) {
    ready["resume_gateway_url"] = content.resume_gateway_url;
  }
  ready["feature_flags"] = Json::Value(Json::objectValue);
  return ready;
}

Json::Value make_ready_supplemental(const ReadyContent& content) {
  Json::Value supplemental(Json::objectValue);
  // The reference points into `supplemental`, so the appends below fill the result directly.
  Json::Value& friends = supplemental["merged_presences"]["friends"];
  friends = Json::Value(Json::arrayValue);
  for (int i = 0; i < content.friends; ++i) {
    Json::Value presence(Json::objectValue);
    presence["user_id"] = std::to_string(friend_id(i));
    // Friends 0, 3, 6 and so on are idle, the others online.
    presence["status"] = i % 3 == 0 ? "idle" : "online";
    presence["client_status"]["desktop"] = presence["status"];
    Json::Value activity(Json::objectValue);
    activity["name"] = "Game " + std::to_string(i % 17);
    activity["type"] = 0;
    activity["created_at"] = Json::Int64(1700000000000);
    presence["activities"].append(activity);
    friends.append(presence);
  }
  supplemental["merged_presences"]["guilds"] = Json::Value(Json::arrayValue);
  return supplemental;
}

}  // namespace discord_fake
