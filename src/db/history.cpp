/*
 * Stores upload history and carries a row through its life: inserted, given a new link, marked
 * deleted and at last purged. Reads go through DbHistory, which checks a stored row before it
 * becomes a HistoryItem, and the single-item lookup is built on the full list. Purging removes
 * only rows already marked deleted, so marking has to come first.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "db/database.h"
#include "db/history_row.h"
#include "error/codes.h"
#include "util/timestamp.h"

namespace db {
namespace {

constexpr auto kMaxStoredSize =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

constexpr const char* kSelectHistory =
    "SELECT id, title, service, credential_scope, legacy_service, remote_id, object_key, size, "
    "mime_type, created_at, expires_at, deleted_at, status FROM history ORDER BY created_at DESC";

// The purge cutoff as timestamp text, or nothing when it lies before the earliest time the
// clock can express (only a hand-edited settings row gets there): no row is that old.
std::optional<std::string> cutoff_text(std::uint32_t retention_days) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  // Rounding down leaves a fraction between zero and one second, which is added back to the cutoff
  // at the end.
  const auto now_seconds = floor<seconds>(now);
  // In whole seconds, which cannot overflow for any 32-bit day count.
  const auto cutoff = now_seconds - seconds(std::int64_t{retention_days} * 86'400);
  // Tested before converting to the clock's finer ticks, where such an early time would overflow.
  // The minimum is rounded up because it need not fall on a whole second.
  if (cutoff < ceil<seconds>(system_clock::time_point::min())) return std::nullopt;
  // With 30 days, the cutoff is 2,592,000 seconds before now, with the same fraction of a second.
  return util::format_rfc3339_utc(time_point_cast<system_clock::duration>(cutoff) +
                                  (now - now_seconds));
}

}  // namespace

tl::expected<void, error::AppError> Database::insert_history(const models::HistoryItem& item) {
  // A larger value would turn negative in the cast below, and reading it back would then fail the
  // whole list.
  if (item.size > kMaxStoredSize) {
    return tl::unexpected(error::AppError(error::codes::kInvalidInput, "File size is too large."));
  }
  auto inserted = sqlite::run(
      connection_.get(),
      "INSERT INTO history (id, title, service, credential_scope, legacy_service, remote_id, "
      "object_key, size, mime_type, created_at, expires_at, deleted_at, status) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      item.id, item.title, models::to_string(item.service), item.credential_scope,
      item.legacy_service, item.remote_id, item.object_key, static_cast<std::int64_t>(item.size),
      item.mime_type, item.created_at, item.expires_at, item.deleted_at, item.status);
  if (!inserted) return tl::unexpected(std::move(inserted.error()));
  return {};
}

tl::expected<std::vector<models::HistoryItem>, error::AppError> Database::history() {
  auto statement = sqlite::Statement::prepare(connection_.get(), kSelectHistory);
  if (!statement) return tl::unexpected(std::move(statement.error()));
  return sqlite::collect(
      *statement,
      [](const sqlite::Statement& row) -> tl::expected<models::HistoryItem, error::AppError> {
        // Two stages can fail: reading catches wrong column types, converting catches an unknown
        // service or a negative size.
        auto stored = DbHistory::read(row);
        if (!stored) return tl::unexpected(std::move(stored.error()));
        return std::move(*stored).into_item();
      });
}

tl::expected<models::HistoryItem, error::AppError> Database::history_item(std::string_view id) {
  // Through the whole list, so a bad row anywhere fails the lookup as it fails the list.
  auto items = history();
  if (!items) return tl::unexpected(std::move(items.error()));
  for (auto& item : *items) {
    if (item.id == id) return std::move(item);
  }
  return tl::unexpected(
      error::AppError(error::codes::kHistoryNotFound, "The history item no longer exists."));
}

// Passing no expiry stores NULL. An id that is missing or marked deleted matches no row, and the
// call still succeeds.
tl::expected<void, error::AppError> Database::update_history_link(
    std::string_view id, const std::optional<std::string>& expires_at) {
  auto updated = sqlite::run(connection_.get(),
                             "UPDATE history SET expires_at = ?1, status = 'available' "
                             "WHERE id = ?2 AND deleted_at IS NULL",
                             expires_at, id);
  if (!updated) return tl::unexpected(std::move(updated.error()));
  return {};
}

// Has no test for an earlier deletion, so a second call replaces the deletion time. An unknown id
// succeeds without changing anything.
tl::expected<void, error::AppError> Database::mark_history_deleted(std::string_view id) {
  auto updated = sqlite::run(connection_.get(),
                             "UPDATE history SET deleted_at = ?1, status = 'deleted' WHERE id = ?2",
                             util::now_rfc3339_utc(), id);
  if (!updated) return tl::unexpected(std::move(updated.error()));
  return {};
}

// Age is counted from created_at, not from the deletion: with 30 days, a row created 31 days ago
// and marked deleted today goes at once. Sends that refer to a purged row stay, with their upload
// id set to NULL by the foreign key.
tl::expected<std::uint64_t, error::AppError> Database::purge_old_history(
    std::uint32_t retention_days) {
  const auto cutoff = cutoff_text(retention_days);
  if (!cutoff) return 0;
  // Text comparison: the timestamp form sorts chronologically.
  auto deleted =
      sqlite::run(connection_.get(),
                  "DELETE FROM history WHERE created_at < ?1 AND deleted_at IS NOT NULL", *cutoff);
  if (!deleted) return tl::unexpected(std::move(deleted.error()));
  // The number of rows the DELETE removed.
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace db
