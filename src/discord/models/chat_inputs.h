#pragma once

#include <string>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "error/json_error.h"
#include "models/record_reader.h"
#include "models/upload.h"

// Arguments of the chat commands, read by the command dispatcher before a command body runs.
// Every key is required (also `note`, which may be empty); unknown keys are ignored.
namespace discord::models {

// Argument "input" of discord_set_favorite.
struct DiscordFavoriteInput {
  std::string user_id{};
  bool favorite = false;

  friend bool operator==(const DiscordFavoriteInput&, const DiscordFavoriteInput&) = default;
};

// Argument "input" of discord_send_text.
struct DiscordDirectMessageInput {
  std::string recipient_id{};
  std::string content{};
  bool user_confirmed = false;

  friend bool operator==(const DiscordDirectMessageInput&,
                         const DiscordDirectMessageInput&) = default;
};

// Argument "request" of send_drop_to_discord_friend.
struct SendDropToDiscordRequest {
  std::string recipient_id{};
  std::string note{};
  bool user_confirmed = false;
  ::models::UploadRequest upload{};

  friend bool operator==(const SendDropToDiscordRequest&,
                         const SendDropToDiscordRequest&) = default;
};

tl::expected<DiscordFavoriteInput, error::JsonError> read_favorite_input(
    const nlohmann::json& value);
tl::expected<DiscordDirectMessageInput, error::JsonError> read_direct_message_input(
    const nlohmann::json& value);
tl::expected<SendDropToDiscordRequest, error::JsonError> read_send_drop_request(
    const nlohmann::json& value);

}  // namespace discord::models
