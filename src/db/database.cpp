#include "db/database.h"

#include <string>
#include <system_error>
#include <utility>

#include "db/schema.h"
#include "util/timestamp.h"

namespace db {
namespace {

// Read-write, create if missing, URI names allowed, and no per-connection mutex (0x8046): the
// application state's mutex is the connection's only guard.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

tl::expected<void, error::AppError> bring_to_current_layout(sqlite3* connection) {
  if (auto base = create_base_tables(connection); !base) return base;
  auto has_history = table_exists(connection, "history");
  if (!has_history) return tl::unexpected(std::move(has_history.error()));
  bool legacy = false;
  if (*has_history) {
    auto has_service = column_exists(connection, "history", "service");
    if (!has_service) return tl::unexpected(std::move(has_service.error()));
    legacy = !*has_service;
  }
  auto layout = legacy ? migrate_legacy_providers(connection) : create_current_tables(connection);
  if (!layout) return layout;
  if (auto renamed = migrate_discord_service_column(connection); !renamed) return renamed;

  // The version row is rewritten at every open: applied_at tells the last successful open.
  auto version = sqlite::run(
      connection, "INSERT OR REPLACE INTO schema_migrations(version, applied_at) VALUES (?1, ?2)",
      std::int64_t{kSchemaVersion}, util::now_rfc3339_utc());
  if (!version) return tl::unexpected(std::move(version.error()));
  return {};
}

// All or nothing: a failure rolls the whole set-up back.
tl::expected<void, error::AppError> set_up_in_transaction(sqlite3* connection) {
  if (auto begun = sqlite::execute(connection, "BEGIN;"); !begun) return begun;
  auto result = bring_to_current_layout(connection);
  if (result) result = sqlite::execute(connection, "COMMIT;");
  if (!result) (void)sqlite::execute(connection, "ROLLBACK;");
  return result;
}

}  // namespace

tl::expected<Database, error::AppError> Database::open(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return tl::unexpected(error::AppError::from(ec));
  }
  const std::string name = path.string();
  if (name.find('\0') != std::string::npos) {
    return tl::unexpected(error::AppError::database("the database path holds a NUL byte"));
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, kOpenFlags, nullptr);
  sqlite::Connection connection(raw);
  if (rc != SQLITE_OK) return tl::unexpected(sqlite::failure(raw, rc));

  if (auto keys = sqlite::execute(raw, "PRAGMA foreign_keys = ON;"); !keys) {
    return tl::unexpected(std::move(keys.error()));
  }
  if (const int busy = sqlite3_busy_timeout(raw, kBusyTimeoutMs); busy != SQLITE_OK) {
    return tl::unexpected(sqlite::failure(raw, busy));
  }
  if (auto set_up = set_up_in_transaction(raw); !set_up) {
    return tl::unexpected(std::move(set_up.error()));
  }
  // Write-ahead logging is switched on only once the layout is committed: the switch rewrites
  // the file header, and a file whose migration failed must keep its exact bytes.
  if (auto wal = sqlite::execute(raw, "PRAGMA journal_mode = WAL;"); !wal) {
    return tl::unexpected(std::move(wal.error()));
  }
  return Database(std::move(connection));
}

}  // namespace db
