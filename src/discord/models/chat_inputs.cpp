/*
 * Reads the JSON arguments of the chat commands into typed structs. The readers share one shape:
 * wrap the value in an ObjectReader, take the keys through it, then call finish(). The field reads
 * hand back plain values, so a failure shows only in finish(), and the struct must not be used
 * before that check.
 */
#include "discord/models/chat_inputs.h"

#include <utility>

namespace discord::models {

using ::models::json::Node;
using ::models::json::ObjectReader;

tl::expected<DiscordFavoriteInput, error::JsonError> read_favorite_input(
    const nlohmann::json& value) {
  ObjectReader reader(Node{value}, "DiscordFavoriteInput");
  DiscordFavoriteInput input{
      .user_id = reader.text("userId"),
      .favorite = reader.boolean("favorite"),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return input;
}

tl::expected<DiscordDirectMessageInput, error::JsonError> read_direct_message_input(
    const nlohmann::json& value) {
  ObjectReader reader(Node{value}, "DiscordDirectMessageInput");
  // Only the shape is checked: blank content and a false userConfirmed are read without complaint.
  DiscordDirectMessageInput input{
      .recipient_id = reader.text("recipientId"),
      .content = reader.text("content"),
      .user_confirmed = reader.boolean("userConfirmed"),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return input;
}

tl::expected<SendDropToDiscordRequest, error::JsonError> read_send_drop_request(
    const nlohmann::json& value) {
  ObjectReader reader(Node{value}, "SendDropToDiscordRequest");
  // The nested upload has its own reader; its failure also surfaces through this reader's
  // finish().
  SendDropToDiscordRequest request{
      .recipient_id = reader.text("recipientId"),
      .note = reader.text("note"),
      .user_confirmed = reader.boolean("userConfirmed"),
      .upload = reader.record<::models::UploadRequest>(
          "upload", [](const Node& node) { return ::models::read_upload_request(node); }),
  };
  if (auto done = reader.finish(); !done) return tl::unexpected(std::move(done.error()));
  return request;
}

}  // namespace discord::models
