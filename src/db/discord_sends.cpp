/*
 * Stores and lists records of Discord sends in the discord_sends table. Inserting checks the size
 * and then binds the item's fields to numbered parameters; listing runs a SELECT and hands each
 * row to a reader that takes the columns by position. The column lists in both statements and the
 * order of the reads must therefore change together. SQL failures and unreadable columns come back
 * as errors in the returned expected.
 */
#include <cstdint>
#include <limits>
#include <utility>

#include "db/database.h"
#include "error/codes.h"

namespace db {
namespace {

// SQLite integers are signed 64-bit, so the largest size that can be stored is
// 9223372036854775807.
constexpr auto kMaxStoredSize =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The current row of a statement selecting the fourteen columns of discord_sends in table order.
tl::expected<discord::models::DiscordSendHistoryItem, error::AppError> read_send(
    const sqlite::Statement& statement) {
  // The reader steps to the next column with each call, so the assignments below must stay in
  // SELECT order.
  sqlite::RowReader row(statement);
  discord::models::DiscordSendHistoryItem item;
  item.id = row.text();
  item.upload_history_id = row.optional_text();
  item.recipient_id = row.text();
  item.recipient_display_name = row.text();
  item.content_kind = row.text();
  item.display_name = row.text();
  // Unlike history rows, a negative stored size is read as 0 rather than failing the list.
  const std::int64_t size = row.integer();
  item.size = size < 0 ? 0 : static_cast<std::uint64_t>(size);
  item.upload_service = row.optional_text();
  item.remote_id = row.optional_text();
  item.status = row.text();
  item.message_id = row.optional_text();
  item.created_at = row.text();
  item.scan_status = row.text();
  item.error_code = row.optional_text();
  // Column errors are checked once, after the last read, and the partly filled item is dropped if
  // there was one.
  if (auto failed = row.take_error()) return tl::unexpected(std::move(*failed));
  return item;
}

}  // namespace

tl::expected<std::vector<discord::models::DiscordSendHistoryItem>, error::AppError>
Database::discord_sends() {
  auto statement = sqlite::Statement::prepare(
      connection_.get(),
      "SELECT id, upload_history_id, recipient_id, recipient_display_name, content_kind, "
      "display_name, size, upload_service, remote_id, status, message_id, created_at, "
      "scan_status, error_code FROM discord_sends ORDER BY created_at DESC");
  if (!statement) return tl::unexpected(std::move(statement.error()));
  return sqlite::collect(*statement, read_send);
}

tl::expected<void, error::AppError> Database::insert_discord_send(
    const discord::models::DiscordSendHistoryItem& item) {
  // Checked before the cast below, which would turn 9223372036854775808 into a negative number.
  if (item.size > kMaxStoredSize) {
    return tl::unexpected(
        error::AppError(error::codes::kInvalidInput, "Discord send size is too large."));
  }
  auto inserted = sqlite::run(
      connection_.get(),
      "INSERT INTO discord_sends (id, upload_history_id, recipient_id, recipient_display_name, "
      "content_kind, display_name, size, upload_service, remote_id, status, message_id, "
      "created_at, scan_status, error_code) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
      item.id, item.upload_history_id, item.recipient_id, item.recipient_display_name,
      item.content_kind, item.display_name, static_cast<std::int64_t>(item.size),
      item.upload_service, item.remote_id, item.status, item.message_id, item.created_at,
      item.scan_status, item.error_code);
  // Table constraints also surface here, such as a repeated id or a status outside the CHECK list.
  if (!inserted) return tl::unexpected(std::move(inserted.error()));
  return {};
}

}  // namespace db
