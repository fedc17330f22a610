/*
 * Runs setup_core against real folders and a real SQLite file, with an in-memory credential store,
 * a recording app handle and a fake chat bridge in place of the outside world. Calling the
 * fixture's setup() again within a test plays the part of a restart, because both the folders and
 * the credential store outlive the call. The tests cover a first and a second start, the failures
 * that end a start, and the resumed chat session. Folder and chat settings travel through
 * environment variables, which belong to the whole process, so these tests cannot share a process
 * in parallel.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/recording_app_handle.h"
#include "discord/callback_context.h"
#include "discord/testing/fake_bridge.h"
#include "secrets/memory_credential_store.h"

namespace state {
namespace {

// Points the per-user folders at a private temporary folder for one test.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest()
      : root_(std::filesystem::temp_directory_path() /
              ("parvela-state-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::random_device{}()))) {
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  ~SetupTest() override {
    // The overload taking an error code reports file system errors through it instead of throwing,
    // which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The credential store is the fixture's own, so a token placed in it before the call is there
  // when the chat client starts.
  tl::expected<CoreSetup, error::AppError> setup() {
    AppState::Services services;
    services.credentials = credentials_;
    return setup_core(std::make_shared<app::RecordingAppHandle>(), services);
  }

  std::filesystem::path database_path() const {
    return root_ / "data" / "com.tolvane.parvela" / "parvela.sqlite3";
  }

  // Writes the settings row directly, so that text save_settings would not produce can be stored.
  // Call setup() first: sqlite3_open would otherwise have no migrated database to open and the
  // table would be missing. The text is pasted between single quotes in the SQL, so it must
  // contain none itself.
  void store_settings_text(const char* text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database_path().c_str(), &db), SQLITE_OK);
    std::string sql = std::string("INSERT OR REPLACE INTO app_settings(id, json, updated_at) ") +
                      "VALUES (1, '" + text + "', '2026-01-01T00:00:00+00:00')";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  std::filesystem::path root_;
  std::shared_ptr<secrets::MemoryCredentialStore> credentials_ =
      std::make_shared<secrets::MemoryCredentialStore>();
};

TEST_F(SetupTest, FirstStartCreatesTheFilesAndASecondStartReusesThem) {
  auto first = setup();
  ASSERT_TRUE(first) << first.error().debug_string();
  EXPECT_EQ(first->shortcut, "CommandOrControl+Shift+Space");
  EXPECT_TRUE(std::filesystem::is_regular_file(database_path()));
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "cache" / "com.tolvane.parvela" / "drafts"));
  EXPECT_TRUE((*first->state->upload_jobs.lock())->empty());

  auto settings = models::AppSettings::defaults();
  settings.shortcut = "Alt+Shift+D";
  ASSERT_TRUE((*first->state->database.lock())->save_settings(settings));
  // The first state is still alive here, so the second start opens the same database file while
  // the first holds it open.
  auto second = setup();
  ASSERT_TRUE(second) << second.error().debug_string();
  EXPECT_EQ(second->shortcut, "Alt+Shift+D");
}

TEST_F(SetupTest, UnreadableSettingsEndTheStart) {
  // This start only creates and migrates the database; its state is dropped at the end of the
  // statement, before the row is overwritten.
  ASSERT_TRUE(setup());
  store_settings_text("{not json");
  auto failed = setup();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "SERIALIZATION_ERROR");
}

TEST_F(SetupTest, MissingFoldersAreASetupError) {
  // A data "folder" that is a file cannot hold the application's folder.
  std::filesystem::create_directories(root_);
  { std::ofstream(root_ / "data") << "x"; }
  auto failed = setup();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "SETUP_ERROR");
  EXPECT_EQ(failed.error().message(), "Parvela could not initialize its local desktop services.");
  EXPECT_FALSE(failed.error().recoverable());
  EXPECT_TRUE(failed.error().internal_cause().has_value());
}

TEST_F(SetupTest, TheChatClientIsBuiltLastAndResumesTheSavedSession) {
  // The token must be stored before setup(), since the client looks for a saved session as it
  // starts.
  ASSERT_TRUE(credentials_->set(discord::client::refresh_token_account(), "saved-refresh"));
  auto started = setup();
  ASSERT_TRUE(started) << started.error().debug_string();
  ASSERT_NE(started->state->discord, nullptr);
  // The saved session is read on a thread of its own; the client hands out its bridge only once
  // the session has been handed to it.
  ASSERT_NE(started->state->discord->bridge(), nullptr);
  auto* bridge = discord::testing::FakeBridge::latest();
  ASSERT_NE(bridge, nullptr);
  bridge->drain();
  // The whole list is compared, so a second resume call or a different token fails the test too.
  const std::vector<discord::testing::BridgeCall> resumed = {{"resume", {"saved-refresh"}}};
  EXPECT_EQ(bridge->calls("resume"), resumed);
}

TEST_F(SetupTest, AChatClientThatCannotStartEndsTheStart) {
  struct Case {
    const char* application_id;  // null: unset
    bool bridge_fails;
    const char* code;
  };
  // "0" is a number and is still refused as an application id. In the last case the id is unset,
  // so the failure comes from the bridge alone.
  const Case cases[] = {
      {"not-a-number", false, "DISCORD_APPLICATION_ID_INVALID"},
      {"0", false, "DISCORD_APPLICATION_ID_INVALID"},
      {nullptr, true, "DISCORD_BRIDGE_INIT_FAILED"},
  };
  for (const auto& c : cases) {
    if (c.application_id) {
      ::setenv("PARVELA_DISCORD_APPLICATION_ID", c.application_id, 1);
    } else {
      ::unsetenv("PARVELA_DISCORD_APPLICATION_ID");
    }
    // Armed only for the bridge case: the two id cases must fail without any help from the fake.
    if (c.bridge_fails) discord::testing::FakeBridge::fail_next_create();
    auto failed = setup();
    ::unsetenv("PARVELA_DISCORD_APPLICATION_ID");
    ASSERT_FALSE(failed) << c.code;
    EXPECT_EQ(failed.error().code(), c.code);
    EXPECT_FALSE(failed.error().recoverable()) << c.code;
  }
  // With the variable unset and no failure armed, a start in the same folders succeeds, so the
  // failed starts left nothing behind that blocks a later one.
  EXPECT_TRUE(setup());
}

TEST(StateErrorsTest, StateLockIsRecoverableWithoutContext) {
  auto error = state_lock_error();
  EXPECT_EQ(
      error.to_json_text(),
      R"({"code":"STATE_LOCK","message":"Parvela could not read its local settings.","recoverable":true})");
}

}  // namespace
}  // namespace state
