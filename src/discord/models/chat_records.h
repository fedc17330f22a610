#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "discord/models/chat_enums.h"
#include "error/json_error.h"
#include "models/json_text.h"
#include "models/record_reader.h"

// The chat records that the page receives and that are read from the native bridge's JSON
// texts. Writers emit every key in declared order, absent values as null. Readers require every
// required key, ignore unknown ones, refuse a wrong type, an unknown enumeration word and, in a
// parsed text, a key given twice.
namespace discord::models {

struct DiscordUser {
  std::string id{};  // decimal user id
  std::string username{};
  std::string display_name{};
  std::optional<std::string> avatar_url{};
  bool is_bot = false;

  friend bool operator==(const DiscordUser&, const DiscordUser&) = default;
};

struct DiscordFriend {
  DiscordUser user{};
  DiscordRelationshipKind relationship_kind = DiscordRelationshipKind::discord;
  DiscordPresence presence = DiscordPresence::unknown;
  bool is_favorite = false;

  friend bool operator==(const DiscordFriend&, const DiscordFriend&) = default;
};

struct DiscordCapabilities {
  bool friends_list = false;
  bool direct_text_messages = false;
  bool direct_attachments = false;
  bool message_history = false;
  bool presence = false;

  friend bool operator==(const DiscordCapabilities&, const DiscordCapabilities&) = default;
};

// What the bridge says about itself. Read only.
struct DiscordBuildInfo {
  std::string mode{};
  std::optional<std::string> sdk_version{};

  friend bool operator==(const DiscordBuildInfo&, const DiscordBuildInfo&) = default;
};

// {"id","username","displayName","avatarUrl","isBot"}.
void to_json(::models::Json& out, const DiscordUser& user);
// {"user","relationshipKind","presence","isFavorite"}.
void to_json(::models::Json& out, const DiscordFriend& friend_);
// {"friendsList","directTextMessages","directAttachments","messageHistory","presence"}.
void to_json(::models::Json& out, const DiscordCapabilities& capabilities);

// `avatarUrl` may be absent or null; every other key is required.
tl::expected<DiscordUser, error::JsonError> read_discord_user(const ::models::json::Node& node);
tl::expected<DiscordFriend, error::JsonError> read_discord_friend(const ::models::json::Node& node);
tl::expected<DiscordCapabilities, error::JsonError> read_discord_capabilities(
    const ::models::json::Node& node);
// `sdkVersion` may be absent or null.
tl::expected<DiscordBuildInfo, error::JsonError> read_discord_build_info(
    const ::models::json::Node& node);

// The bridge's texts: exactly one JSON value, then only JSON white space.
// The current user: JSON null (no user) or one user object.
tl::expected<std::optional<DiscordUser>, error::JsonError> read_current_user_text(
    std::string_view text);
// A JSON array of friends; one refused element refuses the whole list.
tl::expected<std::vector<DiscordFriend>, error::JsonError> read_friends_text(std::string_view text);
tl::expected<DiscordCapabilities, error::JsonError> read_capabilities_text(std::string_view text);
tl::expected<DiscordBuildInfo, error::JsonError> read_build_info_text(std::string_view text);

}  // namespace discord::models
