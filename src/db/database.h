#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "db/sqlite.h"
#include "discord/models/send_history_item.h"
#include "error/app_error.h"
#include "models/app_settings.h"
#include "models/history_item.h"

namespace db {

// The application's one SQLite connection: settings, upload history, Discord send history and
// favourite Discord friends, in one file ("parvela.sqlite3" in the data folder).
//
// The connection is opened without SQLite's own mutex: whoever holds the Database has exclusive
// use of it (the application state keeps it behind a mutex). Write-ahead logging and a 5-second
// busy timeout govern contention with other connections to the file.
//
// Every operation prepares its statement, binds values by number, reads its rows and finalises
// the statement before returning; each is one statement in autocommit mode, so none leaves a
// half-done change. Failures are "DATABASE_ERROR" (SQLite's message as internal cause),
// "SERIALIZATION_ERROR" (stored settings that cannot be read) or "INVALID_INPUT" (values refused
// before the database is touched). Timestamps the database stamps itself are RFC 3339 UTC with
// "+00:00", which sort chronologically as text.
class Database {
 public:
  // Creates the parent folders, opens (or creates) the file and brings it to the current layout
  // in one transaction: a fresh file gets every table, a legacy file is rebuilt, an old send
  // column is renamed. If any step fails the file keeps its previous bytes.
  static tl::expected<Database, error::AppError> open(const std::filesystem::path& path);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The saved settings, or the defaults (nothing written) when none were ever saved.
  tl::expected<models::AppSettings, error::AppError> load_settings();
  // Validates (language, theme, retention 1 to 3650 days, a shortcut that is not blank and at
  // most 100 bytes) and stores the record unchanged; "INVALID_INPUT" names the first problem.
  tl::expected<void, error::AppError> save_settings(const models::AppSettings& settings);

  tl::expected<void, error::AppError> insert_history(const models::HistoryItem& item);
  // Newest first. A row that cannot be read (unknown service, negative size) fails the call.
  tl::expected<std::vector<models::HistoryItem>, error::AppError> history();
  // "HISTORY_NOT_FOUND" when no row has this id.
  tl::expected<models::HistoryItem, error::AppError> history_item(std::string_view id);
  // New expiry and status "available"; rows whose remote copy was deleted are left alone.
  tl::expected<void, error::AppError> update_history_link(
      std::string_view id, const std::optional<std::string>& expires_at);
  tl::expected<void, error::AppError> mark_history_deleted(std::string_view id);
  // Deletes rows whose remote copy was deleted and that were created more than `retention_days`
  // ago; returns how many. Rows never deleted stay however old they are.
  tl::expected<std::uint64_t, error::AppError> purge_old_history(std::uint32_t retention_days);

  // Newest first.
  tl::expected<std::vector<discord::models::DiscordSendHistoryItem>, error::AppError>
  discord_sends();
  tl::expected<void, error::AppError> insert_discord_send(
      const discord::models::DiscordSendHistoryItem& item);

  tl::expected<std::set<std::string>, error::AppError> discord_favorites();
  // Setting a favourite twice keeps its first time; clearing one that is not set is no error.
  tl::expected<void, error::AppError> set_discord_favorite(std::string_view user_id, bool favorite);

 private:
  explicit Database(sqlite::Connection connection) : connection_(std::move(connection)) {}

  sqlite::Connection connection_;
};

}  // namespace db
