/*
 * Serves the page's settings and history requests from the database. Each function takes the
 * database lock, turns a failed lock into an error through lock_error, and passes a failed query
 * on unchanged, so the caller gets either the whole value or one error.
 */
#include "commands/settings.h"

#include "commands/command_error.h"

namespace commands {

tl::expected<models::BootstrapData, error::AppError> get_bootstrap(const state::AppState& state) {
  auto database = state->database.lock();
  if (!database) return tl::make_unexpected(lock_error(database.error()));
  auto& db = **database;
  auto settings = db.load_settings();
  if (!settings) return tl::make_unexpected(std::move(settings).error());
  // The retention period comes from the settings just read, so unreadable settings end the call
  // before any row is purged. Purging ahead of the history read keeps expired rows out of this
  // answer.
  if (auto purged = db.purge_old_history(settings->history_retention_days); !purged) {
    return tl::make_unexpected(std::move(purged).error());
  }
  auto history = db.history();
  if (!history) return tl::make_unexpected(std::move(history).error());
  auto sends = db.discord_sends();
  if (!sends) return tl::make_unexpected(std::move(sends).error());
  return models::BootstrapData{std::move(*settings), std::move(*history), std::move(*sends)};
}

tl::expected<models::AppSettings, error::AppError> save_settings(
    const state::AppState& state, const models::AppSettings& settings) {
  auto database = state->database.lock();
  if (!database) return tl::make_unexpected(lock_error(database.error()));
  if (auto saved = (*database)->save_settings(settings); !saved) {
    return tl::make_unexpected(std::move(saved).error());
  }
  return settings;
}

tl::expected<std::vector<models::HistoryItem>, error::AppError> list_history(
    const state::AppState& state) {
  auto database = state->database.lock();
  if (!database) return tl::make_unexpected(lock_error(database.error()));
  return (*database)->history();
}

}  // namespace commands
