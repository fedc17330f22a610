/*
 * Converts the chat records to JSON and back. The text readers parse a whole bridge text and pass
 * its root node to a record reader, which pulls the fields through an ObjectReader and may call
 * another record reader for a nested object. Errors travel back up as values, and a record is
 * handed out only after finish() has succeeded. Key names are spelled once in the writer and once
 * in the reader, so a rename must touch both.
 */
#include "discord/models/chat_records.h"

#include <utility>

namespace discord::models {

using ::models::Json;
using ::models::json::Node;
using ::models::json::ObjectReader;

void to_json(Json& out, const DiscordUser& user) {
  out = Json::object();
  // The order of these assignments is the order of the keys in the written text, which the tests
  // compare exactly.
  out["id"] = user.id;
  out["username"] = user.username;
  out["displayName"] = user.display_name;
  // An absent avatar is written as null rather than left out; the reader takes both forms.
  out["avatarUrl"] = ::models::optional_json(user.avatar_url);
  out["isBot"] = user.is_bot;
}

void to_json(Json& out, const DiscordFriend& friend_) {
  out = Json::object();
  // The nested user and the two enumerations are converted by their own to_json overloads.
  out["user"] = friend_.user;
  out["relationshipKind"] = friend_.relationship_kind;
  out["presence"] = friend_.presence;
  out["isFavorite"] = friend_.is_favorite;
}

void to_json(Json& out, const DiscordCapabilities& capabilities) {
  out = Json::object();
  out["friendsList"] = capabilities.friends_list;
  out["directTextMessages"] = capabilities.direct_text_messages;
  out["directAttachments"] = capabilities.direct_attachments;
  out["messageHistory"] = capabilities.message_history;
  out["presence"] = capabilities.presence;
}

tl::expected<DiscordUser, error::JsonError> read_discord_user(const Node& node) {
  ObjectReader reader(node, "DiscordUser");
  // Braced initialisers run in order, so the keys are read from top to bottom; "{}" is reported as
  // missing `id`, the first one.
  DiscordUser user{
      .id = reader.text("id"),
      .username = reader.text("username"),
      .display_name = reader.text("displayName"),
      .avatar_url = reader.optional_text("avatarUrl"),
      .is_bot = reader.boolean("isBot"),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return user;
}

tl::expected<DiscordFriend, error::JsonError> read_discord_friend(const Node& node) {
  ObjectReader reader(node, "DiscordFriend");
  // enumeration() gives the position of the word in the table, and the cast takes it as the
  // enumerator's value: "idle" is at 1, which is DiscordPresence::idle. Reordering a table or its
  // enumeration alone would silently change meanings.
  DiscordFriend friend_{
      .user = reader.record<DiscordUser>("user", read_discord_user),
      .relationship_kind = static_cast<DiscordRelationshipKind>(
          reader.enumeration("relationshipKind", kRelationshipKindWords)),
      .presence = static_cast<DiscordPresence>(reader.enumeration("presence", kPresenceWords)),
      .is_favorite = reader.boolean("isFavorite"),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return friend_;
}

tl::expected<DiscordCapabilities, error::JsonError> read_discord_capabilities(const Node& node) {
  ObjectReader reader(node, "DiscordCapabilities");
  DiscordCapabilities capabilities{
      .friends_list = reader.boolean("friendsList"),
      .direct_text_messages = reader.boolean("directTextMessages"),
      .direct_attachments = reader.boolean("directAttachments"),
      .message_history = reader.boolean("messageHistory"),
      .presence = reader.boolean("presence"),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return capabilities;
}

tl::expected<DiscordBuildInfo, error::JsonError> read_discord_build_info(const Node& node) {
  ObjectReader reader(node, "DiscordBuildInfo");
  DiscordBuildInfo info{
      .mode = reader.text("mode"),
      .sdk_version = reader.optional_text("sdkVersion"),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return info;
}

tl::expected<std::optional<DiscordUser>, error::JsonError> read_current_user_text(
    std::string_view text) {
  return ::models::json::read_text(
      text, [](const Node& node) -> tl::expected<std::optional<DiscordUser>, error::JsonError> {
        // Null has to be caught before read_discord_user, which refuses anything but an object.
        // The result is a success holding no user, distinct from an error.
        if (node.value.is_null()) return std::optional<DiscordUser>{};
        auto user = read_discord_user(node);
        if (!user) return tl::unexpected(std::move(user.error()));
        // Two layers again: the outer one says the text was readable, the inner one that there is
        // a user.
        return std::optional<DiscordUser>{std::move(*user)};
      });
}

tl::expected<std::vector<DiscordFriend>, error::JsonError> read_friends_text(
    std::string_view text) {
  // The array reader applies read_discord_friend to the elements; an empty array gives an empty
  // list.
  return ::models::json::read_text(text, [](const Node& node) {
    return ::models::json::read_array<DiscordFriend>(node, read_discord_friend);
  });
}

tl::expected<DiscordCapabilities, error::JsonError> read_capabilities_text(std::string_view text) {
  return ::models::json::read_text(text, read_discord_capabilities);
}

tl::expected<DiscordBuildInfo, error::JsonError> read_build_info_text(std::string_view text) {
  return ::models::json::read_text(text, read_discord_build_info);
}

}  // namespace discord::models
