/*
 * Turns a row of the history table into a HistoryItem in two steps. The first only takes the
 * columns with their stored types; the second checks the service and size and moves the strings
 * into the result.
 */
#include "db/history_row.h"

#include <utility>

namespace db {

tl::expected<DbHistory, error::AppError> DbHistory::read(const sqlite::Statement& statement) {
  sqlite::RowReader row(statement);
  // The reader advances on each call, and a braced list is evaluated left to right, so this order
  // must match both the SELECT and the members.
  DbHistory history{row.text(),          row.text(), row.text(),          row.optional_text(),
                    row.optional_text(), row.text(), row.optional_text(), row.integer(),
                    row.text(),          row.text(), row.optional_text(), row.optional_text(),
                    row.text()};
  if (auto failed = row.take_error()) return tl::unexpected(std::move(*failed));
  return history;
}

tl::expected<models::HistoryItem, error::AppError> DbHistory::into_item() && {
  const auto kind = models::parse_upload_service_kind(service);
  if (!kind) return tl::unexpected(error::AppError::database("invalid upload service"));
  // Without this check, the cast below would turn -1 into 18446744073709551615.
  if (size < 0) return tl::unexpected(error::AppError::database("invalid size"));
  return models::HistoryItem{
      .id = std::move(id),
      .title = std::move(title),
      .service = *kind,
      .legacy_service = std::move(legacy_service),
      .remote_id = std::move(remote_id),
      .object_key = std::move(object_key),
      .size = static_cast<std::uint64_t>(size),
      .mime_type = std::move(mime_type),
      .created_at = std::move(created_at),
      .expires_at = std::move(expires_at),
      .deleted_at = std::move(deleted_at),
      .status = std::move(status),
      .credential_scope = std::move(credential_scope),
  };
}

}  // namespace db
