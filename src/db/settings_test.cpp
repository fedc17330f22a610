/*
 * Checks how the application settings are saved and loaded, against a real database file in a
 * scratch folder. Writes go through Database::save_settings and reads through load_settings, while
 * the fixture's query, column and raw open a second connection to look at the stored row or to
 * plant text that save_settings would never write. The tests cover the default settings, the
 * single row with its update time, the validation rules in their order, and stored JSON that
 * cannot be read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/database.h"
#include "db/test_fixture.h"

namespace db {
namespace {

using testing_support::DatabaseTest;

TEST_F(DatabaseTest, SettingsAreTheDefaultsUntilSavedAndThenWhatWasSaved) {
  auto database = open_database();
  EXPECT_EQ(database.load_settings().value(), models::AppSettings::defaults());
  // Loading must not insert the defaults: the table stays empty until the first save.
  EXPECT_TRUE(query("SELECT * FROM app_settings").empty());

  auto settings = models::AppSettings::defaults();
  settings.locale = "en";
  settings.theme = "dark";
  settings.shortcut = "  Alt+Q ";  // stored unchanged, surrounding spaces included
  settings.scan_archives = true;
  settings.history_retention_days = 7;
  ASSERT_TRUE(database.save_settings(settings));
  EXPECT_EQ(database.load_settings().value(), settings);
  EXPECT_EQ(column("SELECT id FROM app_settings"), (std::vector<std::string>{"1"}));
}

TEST_F(DatabaseTest, SavingAgainKeepsOneRowAndMovesItsTime) {
  auto database = open_database();
  ASSERT_TRUE(database.save_settings(models::AppSettings::defaults()));
  const auto first = query("SELECT json, updated_at FROM app_settings");
  auto changed = models::AppSettings::defaults();
  changed.copy_link_after_upload = false;
  ASSERT_TRUE(database.save_settings(changed));
  const auto second = query("SELECT json, updated_at FROM app_settings");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0][0], first[0][0]);
  EXPECT_TRUE(testing_support::is_timestamp(*second[0][1]));
  // The times are compared as text. That orders them by time because both are UTC with the same
  // "+00:00" ending, and '+' sorts before '.' and the digits, so a shorter fraction that is a
  // prefix of a longer one comes first.
  EXPECT_GT(*second[0][1], *first[0][1]);
}

TEST_F(DatabaseTest, SaveSettingsReportsTheFirstRuleBrokenAndWritesNothing) {
  const std::string language = "Unsupported language.";
  const std::string theme = "Unsupported theme.";
  const std::string retention = "History retention must be between 1 and 3650 days.";
  const std::string shortcut = "The shortcut is invalid.";
  const std::string ok;
  // Each case changes one copy of the defaults, so the other fields stay valid. The shortcut limit
  // counts untrimmed bytes: 2 + 96 + 2 = 100 passes, 100 + 1 = 101 fails, and 49 + 2 + 49 = 100
  // passes with only 99 characters.
  const struct {
    const char* name;
    std::function<void(models::AppSettings&)> change;
    std::string expected;  // empty: saved
  } cases[] = {
      {"language before theme", [](auto& s) { s.locale = "de", s.theme = "blue"; }, language},
      {"language is case-sensitive", [](auto& s) { s.locale = "FR"; }, language},
      {"theme", [](auto& s) { s.theme = "blue"; }, theme},
      {"retention 0", [](auto& s) { s.history_retention_days = 0; }, retention},
      {"retention 3651", [](auto& s) { s.history_retention_days = 3651; }, retention},
      {"retention 1", [](auto& s) { s.history_retention_days = 1; }, ok},
      {"retention 3650", [](auto& s) { s.history_retention_days = 3650; }, ok},
      {"empty shortcut", [](auto& s) { s.shortcut = ""; }, shortcut},
      {"blank shortcut", [](auto& s) { s.shortcut = "   "; }, shortcut},
      {"Unicode blanks", [](auto& s) { s.shortcut = "\t\u3000\u00a0\u2028"; }, shortcut},
      {"100 bytes with spaces", [](auto& s) { s.shortcut = "  " + std::string(96, 'A') + "  "; },
       ok},
      {"101 bytes ending in a space", [](auto& s) { s.shortcut = std::string(100, 'A') + " "; },
       shortcut},
      {"100 bytes of multi-byte text",
       [](auto& s) { s.shortcut = std::string(49, 'A') + "\u00e9" + std::string(49, 'B'); }, ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a file without a settings row. Otherwise the row saved by "retention 3650"
    // would still be there when "empty shortcut" expects an empty table. The previous case's
    // database object is already destroyed here.
    std::filesystem::remove(path_);
    auto database = open_database();
    auto settings = models::AppSettings::defaults();
    c.change(settings);
    const auto saved = database.save_settings(settings);
    if (c.expected.empty()) {
      EXPECT_TRUE(saved) << saved.error();
      EXPECT_EQ(database.load_settings().value(), settings);
      continue;
    }
    // A fatal check, because reading error() from a successful result is not allowed.
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code(), "INVALID_INPUT");
    EXPECT_EQ(saved.error().message(), c.expected);
    EXPECT_TRUE(saved.error().recoverable());
    EXPECT_EQ(saved.error().internal_cause(), std::nullopt);
    EXPECT_TRUE(query("SELECT * FROM app_settings").empty());
  }
}

TEST_F(DatabaseTest, StoredSettingsThatCannotBeReadAreASerializationError) {
  // Spells out the default settings, which the last comparison of this test relies on. substr(1)
  // drops the opening brace so that a case can put its own key in front, giving
  // {"locale":"en","locale":"fr",... for the duplicate key.
  const std::string valid =
      R"({"locale":"fr","theme":"system","shortcut":"CommandOrControl+Shift+Space",)"
      R"("scannerEnabled":true,"scanArchives":false,"historyRetentionDays":90,)"
      R"("copyLinkAfterUpload":true})";
  const struct {
    const char* name;
    std::string json;
  } cases[] = {
      {"not JSON", "{oops"},
      {"missing key", R"({"locale":"fr"})"},
      {"duplicate key", R"({"locale":"en",)" + valid.substr(1)},
      {"text after the object", valid + " x"},
      {"value out of range", R"({"historyRetentionDays":-1,)" + valid.substr(1)},
  };
  auto database = open_database();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces row 1 directly, bypassing the checks of save_settings. The JSON sits inside a
    // single-quoted SQL literal, so a case must not contain a single quote.
    raw("INSERT OR REPLACE INTO app_settings VALUES (1, '" + c.json + "', 'then')");
    const auto loaded = database.load_settings();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code(), "SERIALIZATION_ERROR");
    // A failed load leaves the unreadable text in place instead of resetting it to the defaults.
    EXPECT_EQ(column("SELECT json FROM app_settings"), (std::vector<std::string>{c.json}));
  }
  // White space around the object is allowed, and unknown keys are ignored.
  raw("UPDATE app_settings SET json = ' \n" + valid.substr(0, valid.size() - 1) +
      R"(,"extra":[1]} ')");
  EXPECT_EQ(database.load_settings().value(), models::AppSettings::defaults());
}

}  // namespace
}  // namespace db
