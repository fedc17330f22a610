/*
 * Wraps the SQLite calls so that each result code becomes either a value or an AppError. A
 * statement is prepared, bound, stepped, and then read column by column while step has a row
 * ready. Errors reported by SQLite take their text from the connection, so they are built right
 * after the call that failed. A column of the wrong type is no error to SQLite, so that message is
 * composed here.
 */
#include "db/sqlite.h"

#include <fmt/format.h>

namespace db::sqlite {
namespace {

std::string_view kind_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

}  // namespace

// sqlite3_errmsg describes the most recent call on the connection, so call this before making
// another one.
error::AppError failure(sqlite3* connection, int result_code) {
  const char* message = connection != nullptr ? sqlite3_errmsg(connection) : nullptr;
  return error::AppError::from(error::SqliteFailure{
      result_code,
      message != nullptr ? std::string(message) : std::string(sqlite3_errstr(result_code))});
}

tl::expected<void, error::AppError> execute(sqlite3* connection, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(connection, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  // SQLite allocates the message, so it is copied before being freed. It can be null, in which
  // case the code's general text is used and sqlite3_free does nothing.
  std::string text = message != nullptr ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return tl::unexpected(error::AppError::from(error::SqliteFailure{rc, std::move(text)}));
}

tl::expected<Statement, error::AppError> Statement::prepare(sqlite3* connection,
                                                            std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  // The length is passed, so `sql` need not end in a null byte. Only the first statement is
  // compiled; with no tail pointer, text after it is ignored without an error.
  const int rc =
      sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    return tl::unexpected(failure(connection, rc));
  }
  return Statement(connection, statement);
}

tl::expected<void, error::AppError> Statement::check_bind(int result_code) const {
  if (result_code == SQLITE_OK) return {};
  return tl::unexpected(failure(connection_, result_code));
}

tl::expected<void, error::AppError> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the timestamp
  // bound by save_settings may be gone before the statement runs. A view whose data() is null
  // binds NULL rather than empty text.
  return check_bind(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

tl::expected<void, error::AppError> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(statement_.get(), index, value));
}

tl::expected<void, error::AppError> Statement::bind(int index,
                                                    const std::optional<std::string>& text) {
  if (!text) return check_bind(sqlite3_bind_null(statement_.get(), index));
  return bind(index, std::string_view(*text));
}

tl::expected<bool, error::AppError> Statement::step() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return tl::unexpected(failure(connection_, rc));
}

tl::expected<void, error::AppError> Statement::run() {
  // Rows are discarded, but stepping goes on until SQLite reports the end, since a statement that
  // yields rows is not finished after its first step.
  for (;;) {
    auto row = step();
    if (!row) return tl::unexpected(std::move(row.error()));
    if (!*row) return {};
  }
}

error::AppError Statement::wrong_kind(int column, std::string_view expected) const {
  const char* name = sqlite3_column_name(statement_.get(), column);
  // A NULL in the json column read by load_settings would give "Invalid column type Null at index:
  // 0, name: json (expected Text)".
  return error::AppError::database(
      fmt::format("Invalid column type {} at index: {}, name: {} (expected {})",
                  kind_name(sqlite3_column_type(statement_.get(), column)), column,
                  name != nullptr ? name : "?", expected));
}

tl::expected<std::string, error::AppError> Statement::text(int column) const {
  // The type is checked before the read because sqlite3_column_text would convert a number to text
  // instead of refusing it.
  if (sqlite3_column_type(statement_.get(), column) != SQLITE_TEXT) {
    return tl::unexpected(wrong_kind(column, "Text"));
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
  // Asked after sqlite3_column_text, so it is the size of the UTF-8 text. Using it keeps any null
  // byte inside the value.
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return std::string(bytes != nullptr ? bytes : "", static_cast<std::size_t>(size));
}

tl::expected<std::optional<std::string>, error::AppError> Statement::optional_text(
    int column) const {
  // NULL is handled first because text() refuses it; other kinds still fail there.
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) {
    return std::optional<std::string>();
  }
  return text(column);
}

tl::expected<std::int64_t, error::AppError> Statement::integer(int column) const {
  // No conversion is accepted: the text "7" and the real 7.0 are both refused.
  if (sqlite3_column_type(statement_.get(), column) != SQLITE_INTEGER) {
    return tl::unexpected(wrong_kind(column, "Integer"));
  }
  return sqlite3_column_int64(statement_.get(), column);
}

}  // namespace db::sqlite
