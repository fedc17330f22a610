#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"

// A thin layer over the SQLite C interface for the database code: an owned connection, prepared
// statements with numbered parameters, and typed column reads that refuse a stored value of the
// wrong kind. Every failure is "DATABASE_ERROR" with SQLite's own message as internal cause.
namespace db::sqlite {

struct CloseConnection {
  void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// "DATABASE_ERROR" with the connection's last message (else the text of `result_code`).
error::AppError failure(sqlite3* connection, int result_code);

// Runs a batch of fixed statements that take no parameters (schema definitions, BEGIN, COMMIT).
tl::expected<void, error::AppError> execute(sqlite3* connection, const char* sql);

// One prepared statement; finalised when dropped, so nothing outlives the operation using it.
// Parameters are bound by number (?1, ?2, ...); values never become part of the SQL text.
class Statement {
 public:
  static tl::expected<Statement, error::AppError> prepare(sqlite3* connection,
                                                          std::string_view sql);

  tl::expected<void, error::AppError> bind(int index, std::string_view text);
  tl::expected<void, error::AppError> bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  tl::expected<void, error::AppError> bind(int index, const char* text) {
    return bind(index, std::string_view(text));
  }
  tl::expected<void, error::AppError> bind(int index, std::int64_t value);
  tl::expected<void, error::AppError> bind(int index, const std::optional<std::string>& text);

  // Binds the arguments to ?1, ?2, ... in order.
  template <class... Args>
  tl::expected<void, error::AppError> bind_all(const Args&... args) {
    tl::expected<void, error::AppError> result;
    int index = 0;
    (void)((result = bind(++index, args), result.has_value()) && ...);
    return result;
  }

  // True when a row is ready to be read, false once the statement is done.
  tl::expected<bool, error::AppError> step();
  // Steps the statement to its end, for statements that return no rows.
  tl::expected<void, error::AppError> run();

  // Column reads of the current row. A value of another kind than asked for (NULL in a text
  // that may not be null, text in an integer) is an error naming the column.
  tl::expected<std::string, error::AppError> text(int column) const;
  tl::expected<std::optional<std::string>, error::AppError> optional_text(int column) const;
  tl::expected<std::int64_t, error::AppError> integer(int column) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Statement(sqlite3* connection, sqlite3_stmt* statement)
      : connection_(connection), statement_(statement) {}

  tl::expected<void, error::AppError> check_bind(int result_code) const;
  error::AppError wrong_kind(int column, std::string_view expected) const;

  sqlite3* connection_;
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

// Runs one statement that returns no rows, with `args` bound to ?1, ?2, ... in order; returns
// the number of rows it changed.
template <class... Args>
tl::expected<int, error::AppError> run(sqlite3* connection, std::string_view sql,
                                       const Args&... args) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return tl::unexpected(std::move(statement.error()));
  if (auto bound = statement->bind_all(args...); !bound) {
    return tl::unexpected(std::move(bound.error()));
  }
  if (auto ran = statement->run(); !ran) return tl::unexpected(std::move(ran.error()));
  return sqlite3_changes(connection);
}

// Steps through every row of `statement`, turning each into a value with `read` (a function of
// the statement returning tl::expected). The first failing row fails the whole call: no partial
// list is returned.
template <class Read>
auto collect(Statement& statement, Read read)
    -> tl::expected<std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type>,
                    error::AppError> {
  std::vector<typename std::invoke_result_t<Read, const Statement&>::value_type> values;
  for (;;) {
    auto row = statement.step();
    if (!row) return tl::unexpected(std::move(row.error()));
    if (!*row) return values;
    auto value = read(std::as_const(statement));
    if (!value) return tl::unexpected(std::move(value.error()));
    values.push_back(std::move(*value));
  }
}

// Reads the columns of the current row in order, keeping the first failure, so a whole row can
// be read into a record in one expression and checked once:
//   RowReader row(statement);
//   Record record{row.text(), row.optional_text(), row.integer()};
//   if (auto failed = row.take_error()) return tl::unexpected(std::move(*failed));
// After a failure the remaining reads return empty values.
class RowReader {
 public:
  explicit RowReader(const Statement& statement) : statement_(statement) {}

  std::string text() { return read(&Statement::text); }
  std::optional<std::string> optional_text() { return read(&Statement::optional_text); }
  std::int64_t integer() { return read(&Statement::integer); }

  std::optional<error::AppError> take_error() { return std::move(error_); }

 private:
  template <class T>
  T read(tl::expected<T, error::AppError> (Statement::*column)(int) const) {
    const int index = next_++;
    if (error_) return T{};
    auto value = (statement_.*column)(index);
    if (!value) {
      error_ = std::move(value.error());
      return T{};
    }
    return std::move(*value);
  }

  const Statement& statement_;
  int next_ = 0;
  std::optional<error::AppError> error_;
};

}  // namespace db::sqlite
