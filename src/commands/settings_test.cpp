/*
 * Checks that a settings row the program cannot read fails the bootstrap command yet leaves the
 * history list working. The row is planted through a second SQLite connection, then both commands
 * go through the dispatcher.
 */
#include "commands/settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "commands/test_state.h"

namespace commands {
namespace {

TEST(SettingsCommandsTest, UnreadableStoredSettingsFailBootstrapButNotTheHistoryList) {
  testing::TestState t;
  {
    // Another connection to the same file, as an older or damaged installation left it.
    sqlite3* db = nullptr;
    auto path = t.folder() / "data" / "parvela.sqlite3";
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // The text is well-formed JSON but holds nothing except a locale, so the failure comes from
    // turning it into settings, not from opening the database.
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO app_settings(id, json, updated_at) VALUES "
                           "(1, '{\"locale\":\"fr\"}', '2026-01-01T00:00:00+00:00')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  auto bootstrap = t.call("get_bootstrap");
  ASSERT_TRUE(bootstrap);
  EXPECT_FALSE(bootstrap->ok);
  EXPECT_EQ(bootstrap->value["code"], "SERIALIZATION_ERROR");

  auto history = t.call("list_history");
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->ok);
  // Listing history never loads the settings, and nothing was uploaded here, hence an empty array.
  EXPECT_EQ(history->value, nlohmann::json::array());
}

}  // namespace
}  // namespace commands
