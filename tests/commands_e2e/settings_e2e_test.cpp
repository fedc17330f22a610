// Settings, first-load data with the history purge, and how the dispatcher answers what it
// refuses, through the command driver.
#include <sys/wait.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "commands_e2e/e2e_fixture.h"
#include "db/database.h"
#include "util/timestamp.h"

namespace commands_e2e {
namespace {

using nlohmann::json;

const json kDefaults = json::parse(
    R"({"locale":"fr","theme":"system","shortcut":"CommandOrControl+Shift+Space","scannerEnabled":true,"scanArchives":false,"historyRetentionDays":90,"copyLinkAfterUpload":true})");

json with(json settings, const std::string& key, json value) {
  settings[key] = std::move(value);
  return settings;
}

TEST_F(E2eTest, SettingsAreValidatedAndStoredAsReceived) {
  auto& driver = start();
  struct Refusal {
    json settings;
    const char* message;
  };
  const Refusal refusals[] = {
      {with(with(kDefaults, "locale", "de"), "theme", "blue"), "Unsupported language."},
      {with(kDefaults, "theme", "blue"), "Unsupported theme."},
      {with(kDefaults, "historyRetentionDays", 0),
       "History retention must be between 1 and 3650 days."},
      {with(kDefaults, "historyRetentionDays", 3651),
       "History retention must be between 1 and 3650 days."},
      {with(kDefaults, "shortcut", "   "), "The shortcut is invalid."},
  };
  for (const auto& refusal : refusals) {
    auto error = driver.error("save_settings", {{"settings", refusal.settings}});
    EXPECT_EQ(error["code"], "INVALID_INPUT");
    EXPECT_EQ(error["message"], refusal.message);
  }
  EXPECT_EQ(driver.value("get_bootstrap")["settings"], kDefaults);

  // An extra member is dropped; surrounding spaces of the shortcut are kept.
  auto wanted = with(with(kDefaults, "shortcut", " Alt+Space "), "locale", "en");
  auto saved = driver.value("save_settings", {{"settings", with(wanted, "colour", "red")}});
  EXPECT_EQ(saved, wanted);
  EXPECT_EQ(driver.value("get_bootstrap")["settings"], wanted);
  EXPECT_EQ(driver.finish(), 0);
}

models::HistoryItem history_row(const std::string& id, std::chrono::hours age,
                                std::optional<std::chrono::hours> deleted_age) {
  auto now = std::chrono::system_clock::now();
  models::HistoryItem row;
  row.id = id;
  row.title = id;
  row.service = models::UploadServiceKind::tolvane;
  row.remote_id = "abcdefghijklmnop";
  row.size = 3;
  row.mime_type = "text/plain";
  row.created_at = util::format_rfc3339_utc(now - age);
  if (deleted_age) {
    row.deleted_at = util::format_rfc3339_utc(now - *deleted_age);
    row.status = "deleted";
  } else {
    row.status = "available";
  }
  return row;
}

TEST_F(E2eTest, BootstrapGivesDefaultsAndPurgesOldDeletedRows) {
  using std::chrono::hours;
  {
    auto database = db::Database::open(database_path());
    ASSERT_TRUE(database) << database.error().debug_string();
    // Created 91 days ago, deleted yesterday: creation time counts, so it goes.
    ASSERT_TRUE(database->insert_history(history_row("old-deleted", hours(24 * 91), hours(24))));
    ASSERT_TRUE(database->insert_history(history_row("recent-deleted", hours(24 * 89), hours(24))));
    ASSERT_TRUE(database->insert_history(history_row("old-kept", hours(24 * 365), std::nullopt)));
  }
  auto& driver = start();
  std::vector<std::string> listed;
  for (const auto& item : driver.value("list_history")) listed.push_back(item["id"]);
  EXPECT_EQ(listed, (std::vector<std::string>{"recent-deleted", "old-deleted", "old-kept"}));

  auto bootstrap = driver.value("get_bootstrap");
  EXPECT_EQ(bootstrap["settings"], kDefaults);
  EXPECT_EQ(bootstrap["discordSends"], json::array());
  listed.clear();
  for (const auto& item : bootstrap["history"]) listed.push_back(item["id"]);
  EXPECT_EQ(listed, (std::vector<std::string>{"recent-deleted", "old-kept"}));
  EXPECT_EQ(driver.value("list_history").size(), 2u);
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(E2eTest, RefusalsAndErrorsReachThePageAsTheShellWordsThem) {
  auto& driver = start();
  struct Case {
    std::string line;
    std::string answer;  // the exact line the driver writes
  };
  const Case cases[] = {
      {R"({"id":1,"command":"Get_Bootstrap"})",
       R"({"id":1,"ok":false,"error":"Command Get_Bootstrap not found"})"},
      {R"({"id":2,"command":"discord_sdk_status ","args":{}})",
       R"({"id":2,"ok":false,"error":"Command discord_sdk_status  not found"})"},
      {R"({"id":3,"command":"cancel_upload","args":{"job_id":"x"}})",
       R"({"id":3,"ok":false,"error":"command cancel_upload missing required key jobId"})"},
      {R"({"id":4,"command":"regenerate_link","args":{"historyId":"h","ttlSeconds":-1}})",
       R"({"id":4,"ok":false,"error":"invalid args `ttlSeconds` for command `regenerate_link`: invalid value: integer `-1`, expected u64"})"},
      {R"({"id":5,"command":"delete_remote","args":{"historyId":"nobody"}})",
       R"({"id":5,"ok":false,"error":{"code":"HISTORY_NOT_FOUND","message":"The history item no longer exists.","recoverable":true}})"},
      {R"({"id":"six","command":"regenerate_link","args":{"historyId":"nobody","ttlSeconds":60}})",
       R"({"id":"six","ok":false,"error":{"code":"HISTORY_NOT_FOUND","message":"The history item no longer exists.","recoverable":true}})"},
      {R"({"id":7,"command":"cancel_upload","args":{"jobId":"never-issued"}})",
       R"({"id":7,"ok":true,"value":null})"},
      {R"({"id":8,"command":"upload-now"})",
       R"({"id":8,"ok":false,"error":"Command upload-now not found"})"},
      {R"(not json)", R"({"id":null,"ok":false,"error":"the line is not JSON"})"},
  };
  for (const auto& c : cases) driver.send_line(c.line);
  EXPECT_EQ(driver.finish(), 0);
  // One line per input, nothing else; answers may come in any order.
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.answer);
  auto written = driver.raw_lines();
  std::sort(expected.begin(), expected.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
}

TEST(CommandsDriver, HelpPrintsTheUsageAndSucceeds) {
  std::FILE* out = ::popen(PARVELA_COMMANDS_DRIVER " --help 2>&1", "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[512];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  const int status = ::pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(text.starts_with("usage: parvela-commands")) << text;
}

}  // namespace
}  // namespace commands_e2e
