#include "discord/commands/chat_commands.h"

#include <set>
#include <utility>

#include "commands/command_error.h"
#include "discord/errors.h"
#include "discord/friends.h"
#include "discord/native_string.h"

namespace commands {

tl::expected<discord::models::DiscordSdkStatus, error::AppError> discord_sdk_status(
    const discord::client::DiscordClient& discord) {
  return discord.status();
}

tl::expected<std::vector<discord::models::DiscordFriend>, error::AppError> discord_list_friends(
    const std::optional<std::string>& query, const state::AppState& state,
    const discord::client::DiscordClient& discord) {
  auto friends = discord.friends();
  if (!friends) return tl::unexpected(std::move(friends.error()));
  std::set<std::string> favorites;
  {
    auto database = state->database.lock();
    if (!database) return tl::unexpected(lock_error(database.error()));
    auto stored = (*database)->discord_favorites();
    if (!stored) return tl::unexpected(std::move(stored.error()));
    favorites = std::move(*stored);
  }
  for (auto& f : *friends) f.is_favorite = favorites.contains(f.user.id);
  return discord::friends::search_and_sort(std::move(*friends), query.value_or(""));
}

tl::expected<std::vector<discord::models::DiscordFriend>, error::AppError> discord_refresh_friends(
    const state::AppState& state, const discord::client::DiscordClient& discord) {
  if (auto refreshed = discord.refresh_friends(); !refreshed) {
    return tl::unexpected(std::move(refreshed.error()));
  }
  return discord_list_friends(std::nullopt, state, discord);
}

tl::expected<void, error::AppError> discord_set_favorite(
    const discord::models::DiscordFavoriteInput& input, const state::AppState& state) {
  if (auto id = discord::client::validate_decimal_id(input.user_id); !id) {
    return tl::unexpected(std::move(id.error()));
  }
  auto database = state->database.lock();
  if (!database) return tl::unexpected(lock_error(database.error()));
  return (*database)->set_discord_favorite(input.user_id, input.favorite);
}

tl::expected<std::vector<discord::models::DiscordSendHistoryItem>, error::AppError>
get_discord_send_history(const state::AppState& state) {
  auto database = state->database.lock();
  if (!database) return tl::unexpected(lock_error(database.error()));
  return (*database)->discord_sends();
}

tl::expected<void, error::AppError> discord_open_social_settings(
    const discord::client::DiscordClient& discord) {
  if (!parvela_discord_bridge_open_social_settings(discord.bridge())) {
    return tl::unexpected(
        discord::errors::native("Discord Connected Games settings could not be opened."));
  }
  return {};
}

tl::expected<void, error::AppError> discord_open_message_in_discord(
    std::string_view message_id, const discord::client::DiscordClient& discord) {
  return discord.open_message(message_id);
}

}  // namespace commands
