#pragma once

#include <sqlite3.h>

#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

// The layout of the database file (schema version 4) and the steps that bring an older file to
// it. All of these run inside the transaction of Database::open, so a failure anywhere leaves the
// file as it was.
namespace db {

inline constexpr int kSchemaVersion = 4;

// True when `table` has a column named exactly `column` (byte-exact, case-sensitive); a table
// that does not exist has no columns.
tl::expected<bool, error::AppError> column_exists(sqlite3* connection, std::string_view table,
                                                  std::string_view column);
tl::expected<bool, error::AppError> table_exists(sqlite3* connection, std::string_view table);

// schema_migrations, app_settings and discord_favorites, each only if missing.
tl::expected<void, error::AppError> create_base_tables(sqlite3* connection);

// history, discord_sends and their indexes, each only if missing; existing ones are left alone.
tl::expected<void, error::AppError> create_current_tables(sqlite3* connection);

// Rebuilds the legacy layout (history keyed by provider, a providers table) into the current
// one: GoFile uploads keep their status and get their provider id as credential scope; every
// other upload becomes a "legacy" row with status "unknown" and its old provider kind in
// legacy_service. Send rows are copied by column position. A legacy file that lacks
// discord_sends or providers, whose discord_sends has other than fourteen columns, or whose rows
// break a constraint of the new tables, fails here.
tl::expected<void, error::AppError> migrate_legacy_providers(sqlite3* connection);

// Renames discord_sends.provider_kind to upload_service when only the old name is present.
tl::expected<void, error::AppError> migrate_discord_service_column(sqlite3* connection);

}  // namespace db
