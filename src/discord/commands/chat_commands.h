#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "discord/client.h"
#include "discord/models/chat_inputs.h"
#include "discord/models/chat_records.h"
#include "discord/models/chat_results.h"
#include "discord/models/send_history_item.h"
#include "error/app_error.h"
#include "state/app_state.h"

// Bodies of the chat commands that read or drive the Discord side without sending. None waits on
// the network: the facade answers from the bridge's cached texts or posts work to it. Each takes
// the database mutex at most once, for one call ("STATE_LOCK_ERROR" when it is poisoned).
namespace commands {

// discord_sdk_status.
tl::expected<discord::models::DiscordSdkStatus, error::AppError> discord_sdk_status(
    const discord::client::DiscordClient& discord);

// discord_list_friends: the bridge's friends with `isFavorite` set from the stored favourites
// (exact id text), filtered by `query` (none: no filter) and sorted for the picker.
tl::expected<std::vector<discord::models::DiscordFriend>, error::AppError> discord_list_friends(
    const std::optional<std::string>& query, const state::AppState& state,
    const discord::client::DiscordClient& discord);

// discord_refresh_friends: asks the bridge for a fresh list ("DISCORD_NOT_CONNECTED" when not
// connected) and answers the list cached at this moment; the fresh one is announced later by
// "discord://friends-updated".
tl::expected<std::vector<discord::models::DiscordFriend>, error::AppError> discord_refresh_friends(
    const state::AppState& state, const discord::client::DiscordClient& discord);

// discord_set_favorite: the user id must be a decimal Discord id ("DISCORD_INVALID_INPUT"); it is
// stored exactly as written.
tl::expected<void, error::AppError> discord_set_favorite(
    const discord::models::DiscordFavoriteInput& input, const state::AppState& state);

// get_discord_send_history: every send row, newest first.
tl::expected<std::vector<discord::models::DiscordSendHistoryItem>, error::AppError>
get_discord_send_history(const state::AppState& state);

// discord_open_social_settings: asks the Discord desktop app to show its Connected Games
// settings; whether it did is not reported.
tl::expected<void, error::AppError> discord_open_social_settings(
    const discord::client::DiscordClient& discord);

// discord_open_message_in_discord.
tl::expected<void, error::AppError> discord_open_message_in_discord(
    std::string_view message_id, const discord::client::DiscordClient& discord);

}  // namespace commands
