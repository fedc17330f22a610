/*
 * Creates the database tables and moves older layouts to the current one. The history and send
 * tables are built from shared templates, so a fresh database and a rebuilt one get the same
 * columns and constraints. The create functions can be repeated, because they skip what exists;
 * the provider rebuild uses plain CREATE and DROP and works only on a file that still has the old
 * tables. The two exists functions report what a file contains.
 */
#include "db/schema.h"

#include <fmt/format.h>

#include <string>

#include "db/sqlite.h"

namespace db {
namespace {

// Table definitions take their names from the constants of this file only, never from values.
std::string history_table(std::string_view create, std::string_view name) {
  // The column order here is the one that the history SELECT and DbHistory follow. Text that
  // breaks a CHECK is refused on insert, so a new service or status has to be added to these lists
  // too.
  return fmt::format(R"({} {} (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  service TEXT NOT NULL CHECK (service IN ('tolvane', 'gofile', 'legacy')),
  credential_scope TEXT,
  legacy_service TEXT,
  remote_id TEXT NOT NULL,
  object_key TEXT,
  size INTEGER NOT NULL,
  mime_type TEXT NOT NULL,
  created_at TEXT NOT NULL,
  expires_at TEXT,
  deleted_at TEXT,
  status TEXT NOT NULL CHECK (status IN ('available', 'expired', 'deleted', 'unknown'))
);)",
                     create, name);
}

// The referenced table is a parameter because the rebuild links the new sends to history_v4 while
// the old history table still exists. The column order matters as well, since the rebuild copies
// old rows by position.
std::string sends_table(std::string_view create, std::string_view name, std::string_view history) {
  return fmt::format(R"({} {} (
  id TEXT PRIMARY KEY,
  upload_history_id TEXT REFERENCES {}(id) ON DELETE SET NULL,
  recipient_id TEXT NOT NULL,
  recipient_display_name TEXT NOT NULL,
  content_kind TEXT NOT NULL,
  display_name TEXT NOT NULL,
  size INTEGER NOT NULL,
  upload_service TEXT,
  remote_id TEXT,
  status TEXT NOT NULL CHECK (status IN ('sent', 'failed', 'uploaded-dm-failed')),
  message_id TEXT,
  created_at TEXT NOT NULL,
  scan_status TEXT NOT NULL,
  error_code TEXT
);)",
                     create, name, history);
}

std::string indexes(std::string_view create) {
  // The numbered placeholder repeats the same CREATE clause for all three indexes. They name the
  // final tables, so those must exist under these names first.
  return fmt::format(R"(
{0} history_created_at_idx ON history(created_at DESC);
{0} discord_sends_created_at_idx ON discord_sends(created_at DESC);
{0} discord_sends_recipient_idx ON discord_sends(recipient_id);
)",
                     create);
}

// The CHECK on id limits app_settings to a single row, with id 1.
constexpr const char* kBaseTables = R"(
CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY,
  applied_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS app_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  json TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS discord_favorites (
  user_id TEXT PRIMARY KEY,
  created_at TEXT NOT NULL
);
)";

// The test is SQL equality, so a NULL provider_kind counts as "not GoFile".
constexpr const char* kCopyLegacyHistory = R"(
INSERT INTO history_v4 (id, title, service, credential_scope, legacy_service, remote_id,
                        object_key, size, mime_type, created_at, expires_at, deleted_at, status)
SELECT id, title,
       CASE WHEN provider_kind = 'gofile' THEN 'gofile' ELSE 'legacy' END,
       CASE WHEN provider_kind = 'gofile' THEN provider_id ELSE NULL END,
       CASE WHEN provider_kind = 'gofile' THEN NULL ELSE provider_kind END,
       remote_id, object_key, size, mime_type, created_at, expires_at, deleted_at,
       CASE WHEN provider_kind = 'gofile' THEN status ELSE 'unknown' END
FROM history;
)";

// By position: the eighth column lands in upload_service whatever its old name. The drops have
// no IF EXISTS, so a legacy file missing one of these tables fails the rebuild.
constexpr const char* kReplaceLegacyTables = R"(
INSERT INTO discord_sends_v4 SELECT * FROM discord_sends;
DROP TABLE discord_sends;
DROP TABLE history;
DROP TABLE providers;
ALTER TABLE history_v4 RENAME TO history;
ALTER TABLE discord_sends_v4 RENAME TO discord_sends;
)";

// Runs a "SELECT EXISTS(...)" query with the given parameters.
template <class... Args>
tl::expected<bool, error::AppError> query_exists(sqlite3* connection, std::string_view sql,
                                                 const Args&... args) {
  auto statement = sqlite::Statement::prepare(connection, sql);
  if (!statement) return tl::unexpected(std::move(statement.error()));
  // The values are bound and never pasted into the SQL text.
  if (auto bound = statement->bind_all(args...); !bound) {
    return tl::unexpected(std::move(bound.error()));
  }
  // SELECT EXISTS yields exactly one row, holding 0 or 1, so one step is enough and its result
  // needs no test beyond failure.
  if (auto row = statement->step(); !row) return tl::unexpected(std::move(row.error()));
  auto exists = statement->integer(0);
  if (!exists) return tl::unexpected(std::move(exists.error()));
  return *exists != 0;
}

}  // namespace

tl::expected<bool, error::AppError> column_exists(sqlite3* connection, std::string_view table,
                                                  std::string_view column) {
  return query_exists(connection,
                      "SELECT EXISTS(SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2)", table,
                      column);
}

tl::expected<bool, error::AppError> table_exists(sqlite3* connection, std::string_view table) {
  return query_exists(
      connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)",
      table);
}

tl::expected<void, error::AppError> create_base_tables(sqlite3* connection) {
  return sqlite::execute(connection, kBaseTables);
}

// IF NOT EXISTS looks only at the name: a table with an older layout is left as it is, and
// changing it is the job of the migrate functions.
tl::expected<void, error::AppError> create_current_tables(sqlite3* connection) {
  const std::string batch = history_table("CREATE TABLE IF NOT EXISTS", "history") +
                            sends_table("CREATE TABLE IF NOT EXISTS", "discord_sends", "history") +
                            indexes("CREATE INDEX IF NOT EXISTS");
  return sqlite::execute(connection, batch.c_str());
}

// Rebuilds history and sends without the providers table. A "gofile" row keeps its status and
// takes provider_id as its credential scope; a row of kind "transfer" becomes service "legacy"
// with legacy_service "transfer" and status "unknown".
tl::expected<void, error::AppError> migrate_legacy_providers(sqlite3* connection) {
  // History is copied before the sends so that their upload ids find a parent row. The copied
  // sends refer to history_v4, so dropping the old history table cannot clear their links, and the
  // later rename carries the reference along. The indexes come last because their names are free
  // only once the old tables are gone.
  const std::string batch = history_table("CREATE TABLE", "history_v4") + kCopyLegacyHistory +
                            sends_table("CREATE TABLE", "discord_sends_v4", "history_v4") +
                            kReplaceLegacyTables + indexes("CREATE INDEX");
  return sqlite::execute(connection, batch.c_str());
}

tl::expected<void, error::AppError> migrate_discord_service_column(sqlite3* connection) {
  auto old_name = column_exists(connection, "discord_sends", "provider_kind");
  if (!old_name) return tl::unexpected(std::move(old_name.error()));
  auto new_name = column_exists(connection, "discord_sends", "upload_service");
  if (!new_name) return tl::unexpected(std::move(new_name.error()));
  // Renames only when the old column is there and the new one is not. A table already converted,
  // or one that does not exist, is left alone, so the call can be repeated.
  if (!*old_name || *new_name) return {};
  return sqlite::execute(
      connection, "ALTER TABLE discord_sends RENAME COLUMN provider_kind TO upload_service;");
}

}  // namespace db
