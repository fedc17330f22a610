#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "db/sqlite.h"
#include "error/app_error.h"
#include "models/history_item.h"

namespace db {

// One row of `history` exactly as stored, one member per column in table order. It lives only
// between reading a row and converting it.
struct DbHistory {
  std::string id;
  std::string title;
  std::string service;
  std::optional<std::string> credential_scope;
  std::optional<std::string> legacy_service;
  std::string remote_id;
  std::optional<std::string> object_key;
  std::int64_t size = 0;
  std::string mime_type;
  std::string created_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> deleted_at;
  std::string status;

  // The current row of a statement selecting the thirteen columns in table order.
  static tl::expected<DbHistory, error::AppError> read(const sqlite::Statement& statement);

  // The page's record. A service other than "tolvane", "gofile" or "legacy" (case-sensitive)
  // fails with internal cause "invalid upload service", a negative size with "invalid size".
  // The status passes through as stored: nothing is derived from expires_at.
  tl::expected<models::HistoryItem, error::AppError> into_item() &&;
};

}  // namespace db
