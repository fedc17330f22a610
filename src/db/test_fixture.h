#pragma once

// Shared by the database tests only: a scratch folder with a database path, and a second, plain
// SQLite connection to the same file for setting up layouts and looking at what was stored.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"

namespace db::testing_support {

using Row = std::vector<std::optional<std::string>>;

// "2025-03-01T09:15:00" with an optional fraction of 3, 6 or 9 digits, then "+00:00".
inline bool is_timestamp(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < kShape.size() + 6 || !text.ends_with("+00:00")) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
  }
  const auto fraction = text.substr(kShape.size(), text.size() - kShape.size() - 6);
  if (fraction.empty()) return true;
  const auto digits = fraction.substr(1);
  return fraction[0] == '.' && (digits.size() == 3 || digits.size() == 6 || digits.size() == 9) &&
         digits.find_first_not_of("0123456789") == std::string_view::npos;
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "parvela-db-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    path_ = root_ / "parvela.sqlite3";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  Database open_database() {
    auto database = Database::open(path_);
    EXPECT_TRUE(database) << database.error().debug_string();
    if (!database) std::abort();
    return std::move(*database);
  }

  // Runs fixed SQL on a separate connection (opened and closed around the call).
  void raw(const std::string& sql) const {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &connection), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "") << "\n" << sql;
    sqlite3_free(message);
    sqlite3_close(connection);
  }

  // Every row of a query as text (NULL as absence), on a separate connection.
  std::vector<Row> query(const std::string& sql) const {
    sqlite3* connection = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &connection), SQLITE_OK);
    std::vector<Row> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(connection);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row.push_back(text ? std::optional<std::string>(text) : std::nullopt);
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return rows;
  }

  // The first column of every row.
  std::vector<std::string> column(const std::string& sql) const {
    std::vector<std::string> values;
    for (const auto& row : query(sql)) values.push_back(row.at(0).value_or("NULL"));
    return values;
  }

  std::string file_bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path root_;
  std::filesystem::path path_;
};

}  // namespace db::testing_support
