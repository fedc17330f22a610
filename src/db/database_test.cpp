/*
 * Tests how Database::open treats the files it may meet: none at all, a current one, an incomplete
 * one, a legacy one and one that cannot be migrated. Most tests build the file with raw SQL, open
 * it through the class and then read tables, columns and indexes with SQL of their own, so they
 * check the file itself and not only what the class reports. The last tests cover a path that
 * cannot be created and a write lock held by another connection.
 */
#include "db/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "db/test_fixture.h"

namespace db {
namespace {

using testing_support::DatabaseTest;
using testing_support::Row;

// An upload history keyed by provider, as older builds wrote it: one GoFile upload, one of
// another provider, one with no provider at all, and a send linked to the GoFile upload whose
// service column still has its old name.
constexpr const char* kLegacyLayout = R"(
CREATE TABLE providers (id TEXT PRIMARY KEY, kind TEXT NOT NULL);
CREATE TABLE history (id TEXT PRIMARY KEY, title TEXT NOT NULL, provider_kind TEXT,
  provider_id TEXT, remote_id TEXT NOT NULL, object_key TEXT, size INTEGER NOT NULL,
  mime_type TEXT NOT NULL, created_at TEXT NOT NULL, expires_at TEXT, deleted_at TEXT,
  status TEXT NOT NULL);
CREATE INDEX history_created_at_idx ON history(created_at DESC);
CREATE TABLE discord_sends (id TEXT PRIMARY KEY,
  upload_history_id TEXT REFERENCES history(id) ON DELETE SET NULL, recipient_id TEXT NOT NULL,
  recipient_display_name TEXT NOT NULL, content_kind TEXT NOT NULL, display_name TEXT NOT NULL,
  size INTEGER NOT NULL, provider_kind TEXT, remote_id TEXT, status TEXT NOT NULL,
  message_id TEXT, created_at TEXT NOT NULL, scan_status TEXT NOT NULL, error_code TEXT);
INSERT INTO providers VALUES ('p1', 'gofile');
INSERT INTO history VALUES ('h1', 'Notes', 'gofile', 'p1', 'r1', 'code1', 10, 'text/plain',
  '2025-01-01T00:00:00+00:00', NULL, NULL, 'available');
INSERT INTO history VALUES ('h2', 'Old', 'transfer', 'p2', 'r2', NULL, 20, 'application/zip',
  '2025-01-02T00:00:00+00:00', '2025-01-09T00:00:00+00:00', NULL, 'available');
INSERT INTO history VALUES ('h3', 'Nameless', NULL, NULL, 'r3', NULL, 30, 'image/png',
  '2025-01-03T00:00:00+00:00', NULL, NULL, 'expired');
INSERT INTO discord_sends VALUES ('s1', 'h1', '42', 'Ada', 'file', 'notes.txt', 10, 'gofile',
  'r1', 'sent', '99', '2025-01-01T00:00:01+00:00', 'clear', NULL);
)";

// The service column is what makes open take a file for a current one; without it the same table
// would go through the legacy migration. The script has no indexes and no send table, so those are
// left for open to add.
constexpr const char* kCurrentHistory = R"(
CREATE TABLE history (id TEXT PRIMARY KEY, title TEXT NOT NULL, service TEXT NOT NULL,
  credential_scope TEXT, legacy_service TEXT, remote_id TEXT NOT NULL, object_key TEXT,
  size INTEGER NOT NULL, mime_type TEXT NOT NULL, created_at TEXT NOT NULL, expires_at TEXT,
  deleted_at TEXT, status TEXT NOT NULL);
)";

using names = std::vector<std::string>;

TEST_F(DatabaseTest, FreshFileInANewFolderGetsTheCurrentLayout) {
  // Two folder levels are missing, so open has to create the whole chain of parents.
  path_ = root_ / "new/deeper/parvela.sqlite3";
  open_database();

  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            names({"app_settings", "discord_favorites", "discord_sends", "history",
                   "schema_migrations"}));
  // SQLite makes its own indexes for the text primary keys and stores no SQL for them, so the
  // filter leaves just those the schema creates by name.
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                   "ORDER BY name"),
            names({"discord_sends_created_at_idx", "discord_sends_recipient_idx",
                   "history_created_at_idx"}));
  // The version row is replaced and not appended, so a single row is expected.
  const auto versions = query("SELECT version, applied_at FROM schema_migrations");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0][0], "4");
  EXPECT_TRUE(testing_support::is_timestamp(*versions[0][1])) << *versions[0][1];
  // The database object is already gone here. WAL mode is recorded in the file header, so it
  // outlasts the connection that set it.
  EXPECT_EQ(column("PRAGMA journal_mode"), names({"wal"}));
  // Columns in table order: rows are copied and read by position.
  EXPECT_EQ(column("SELECT name FROM pragma_table_info('history')"),
            names({"id", "title", "service", "credential_scope", "legacy_service", "remote_id",
                   "object_key", "size", "mime_type", "created_at", "expires_at", "deleted_at",
                   "status"}));
  EXPECT_EQ(column("SELECT name FROM pragma_table_info('discord_sends')"),
            names({"id", "upload_history_id", "recipient_id", "recipient_display_name",
                   "content_kind", "display_name", "size", "upload_service", "remote_id", "status",
                   "message_id", "created_at", "scan_status", "error_code"}));
  // The names table, from and to are SQL keywords and need quotes to be read as columns.
  EXPECT_EQ(query("SELECT \"table\", \"from\", \"to\", on_delete "
                  "FROM pragma_foreign_key_list('discord_sends')"),
            (std::vector<Row>{{"history", "upload_history_id", "id", "SET NULL"}}));
}

TEST_F(DatabaseTest, ReopeningChangesNothingButTheTimeOfTheLastOpen) {
  {
    // The block closes the first connection before the file is inspected and opened again; the
    // favourite is there to show that stored rows survive a second open.
    auto database = open_database();
    ASSERT_TRUE(database.set_discord_favorite("42", true));
  }
  const auto schema = query("SELECT type, name, sql FROM sqlite_master ORDER BY name");
  const auto first = column("SELECT applied_at FROM schema_migrations");
  open_database();
  // Comparing the SQL text of each schema entry also catches a table that was dropped and built
  // again differently, which names alone would miss.
  EXPECT_EQ(query("SELECT type, name, sql FROM sqlite_master ORDER BY name"), schema);
  EXPECT_EQ(column("SELECT user_id FROM discord_favorites"), names({"42"}));
  const auto second = column("SELECT applied_at FROM schema_migrations");
  ASSERT_EQ(second.size(), 1u);
  // The two opens follow each other closely, so this holds only with a timestamp fine enough to
  // tell them apart.
  EXPECT_NE(second, first);
}

TEST_F(DatabaseTest, CompletesACurrentFileThatLacksTheSendTable) {
  raw(kCurrentHistory);
  open_database();
  // Four entries are the send table, its two indexes and the history index, all absent from the
  // script.
  EXPECT_EQ(column("SELECT count(*) FROM sqlite_master WHERE name IN ('discord_sends', "
                   "'discord_sends_created_at_idx', 'discord_sends_recipient_idx', "
                   "'history_created_at_idx')"),
            names({"4"}));
}

TEST_F(DatabaseTest, RebuildsTheLegacyProviderLayout) {
  raw(kLegacyLayout);
  auto database = open_database();

  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE name = 'providers'"), names({}));
  // h1 belongs to a service still supported: its provider id p1 becomes the credential scope and
  // its status stays. h2 becomes "legacy", keeps its old name "transfer" in legacy_service, loses
  // p2 and gets the status "unknown". h3 had no provider, so no old name is kept either.
  EXPECT_EQ(
      query("SELECT id, service, credential_scope, legacy_service, object_key, status "
            "FROM history ORDER BY id"),
      (std::vector<Row>{{"h1", "gofile", "p1", std::nullopt, "code1", "available"},
                        {"h2", "legacy", std::nullopt, "transfer", std::nullopt, "unknown"},
                        {"h3", "legacy", std::nullopt, std::nullopt, std::nullopt, "unknown"}}));
  const auto items = database.history();
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 3u);
  // The history is newest first, h3, h2, h1, so the last item is h1, which has no expiry, and the
  // middle one is h2.
  EXPECT_EQ(items->back().expires_at, std::nullopt);
  EXPECT_EQ((*items)[1].expires_at, "2025-01-09T00:00:00+00:00");

  // The send keeps its link, its service moved to the renamed column, and the foreign key now
  // follows the rebuilt history table.
  EXPECT_EQ(query("SELECT upload_history_id, upload_service FROM discord_sends"),
            (std::vector<Row>{{"h1", "gofile"}}));
  EXPECT_EQ(column("SELECT \"table\" FROM pragma_foreign_key_list('discord_sends')"),
            names({"history"}));
  // The legacy script had only the history index; the migration has to bring it back on the
  // rebuilt table and add the two for sends.
  EXPECT_EQ(column("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                   "('history_created_at_idx', 'discord_sends_created_at_idx', "
                   "'discord_sends_recipient_idx')"),
            names({"3"}));
  ASSERT_TRUE(database.mark_history_deleted("h1"));
  // Purging takes only rows that are both marked deleted and older than the limit, so h1 is also
  // given a creation time far in the past. Its send must then survive with an empty link, which
  // shows that the foreign key works on the rebuilt table and is enforced on this connection.
  raw("UPDATE history SET created_at = '2000-01-01T00:00:00+00:00' WHERE id = 'h1'");
  EXPECT_EQ(database.purge_old_history(30).value(), 1u);
  EXPECT_EQ(query("SELECT upload_history_id FROM discord_sends"),
            (std::vector<Row>{{std::nullopt}}));
}

TEST_F(DatabaseTest, RenamesTheOldSendServiceColumnOnlyWhenTheNewOneIsMissing) {
  struct Case {
    const char* name;
    const char* extra_column;
    std::vector<std::string> expected_columns;
  };
  const Case cases[] = {
      {"old name only", "", {"provider_kind"}},
      {"both names", ", upload_service TEXT", {"provider_kind", "upload_service"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round's database has been closed at the end of its scope, and SQLite removes
    // the write-ahead log at the last clean close, so removing the main file is enough for a fresh
    // start.
    std::filesystem::remove(path_);
    // With a current history table the legacy rebuild is skipped, so the column rename is tested
    // on its own.
    raw(std::string(kCurrentHistory) +
        "CREATE TABLE discord_sends (id TEXT PRIMARY KEY, upload_history_id TEXT, "
        "recipient_id TEXT NOT NULL, recipient_display_name TEXT NOT NULL, content_kind TEXT "
        "NOT NULL, display_name TEXT NOT NULL, size INTEGER NOT NULL, provider_kind TEXT, "
        "remote_id TEXT, status TEXT NOT NULL, message_id TEXT, created_at TEXT NOT NULL, "
        "scan_status TEXT NOT NULL, error_code TEXT" +
        c.extra_column +
        ");"
        "INSERT INTO discord_sends (id, recipient_id, recipient_display_name, content_kind, "
        "display_name, size, provider_kind, status, created_at, scan_status) VALUES ('s1', "
        "'42', 'Ada', 'text', 'note', 3, 'gofile', 'sent', '2025-01-01T00:00:00+00:00', "
        "'clear');");
    auto database = open_database();
    // The case lists the columns the file starts with. A lone provider_kind must come out as
    // upload_service; when both exist, a rename would clash with the existing column, so both
    // stay.
    std::vector<std::string> service_columns = c.expected_columns;
    if (service_columns.size() == 1) service_columns = {"upload_service"};
    EXPECT_EQ(column("SELECT name FROM pragma_table_info('discord_sends') WHERE name IN "
                     "('provider_kind', 'upload_service') ORDER BY name"),
              service_columns);
    // Only the renamed column carries the old value over. With both columns present, the script
    // leaves upload_service null.
    if (c.expected_columns.size() == 1) {
      EXPECT_EQ(database.discord_sends().value().at(0).upload_service, "gofile");
    }
  }
}

// Each change breaks the legacy migration for a different reason: a table it needs is gone, a send
// has 13 columns instead of 14, a link leads nowhere, or a status is not accepted. The last one
// uses a GoFile row because such rows keep their status, while those of other providers are
// overwritten with "unknown". Each failure must roll back the steps done before it.
TEST_F(DatabaseTest, ALegacyFileThatCannotBeRebuiltKeepsItsExactBytes) {
  const struct {
    const char* name;
    const char* change;
  } cases[] = {
      {"no providers table", "DROP TABLE providers;"},
      {"no providers table, file already in WAL mode",
       "PRAGMA journal_mode = WAL; DROP TABLE providers;"},
      {"no send table", "DROP TABLE discord_sends;"},
      {"send table of thirteen columns", "ALTER TABLE discord_sends DROP COLUMN error_code;"},
      {"send naming a missing upload",
       "INSERT INTO discord_sends VALUES ('s2', 'gone', '42', 'Ada', 'file', 'a.txt', 1, "
       "'gofile', 'r9', 'sent', NULL, '2025-01-05T00:00:00+00:00', 'clear', NULL);"},
      {"GoFile upload with an unknown status",
       "INSERT INTO history VALUES ('h9', 'Odd', 'gofile', 'p1', 'r9', NULL, 1, 'text/plain', "
       "'2025-01-05T00:00:00+00:00', NULL, NULL, 'lost');"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    raw(std::string(kLegacyLayout) + c.change);
    // Read after the script has run, so in the WAL case the header already marked for WAL is part
    // of what must be kept.
    const std::string before = file_bytes();

    const auto database = Database::open(path_);
    ASSERT_FALSE(database);
    EXPECT_EQ(database.error().code(), "DATABASE_ERROR");
    // The message is the same for each cause; SQLite's own text goes into the internal cause.
    EXPECT_EQ(database.error().message(), "The local database could not complete the operation.");
    EXPECT_TRUE(database.error().internal_cause().has_value());

    const std::string after = file_bytes();
    // A plain comparison with the two sizes keeps a failure readable, where EXPECT_EQ would print
    // both binary files.
    EXPECT_TRUE(after == before) << "the file changed: " << after.size() << " bytes, was "
                                 << before.size();
    // The failed open must also have closed its connection, since an open one could leave a log or
    // journal beside the file.
    EXPECT_FALSE(std::filesystem::exists(path_.string() + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path_.string() + "-journal"));
  }
}

TEST_F(DatabaseTest, AParentThatIsAFileIsAnIoError) {
  std::ofstream(root_ / "occupied") << "not a folder";
  const auto database = Database::open(root_ / "occupied/parvela.sqlite3");
  ASSERT_FALSE(database);
  // Creating the parent folder fails before SQLite is called, hence an I/O error and not a
  // database error.
  EXPECT_EQ(database.error().code(), "IO_ERROR");
}

TEST_F(DatabaseTest, WaitsForAnotherConnectionsWriteLock) {
  auto database = open_database();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, so the lock is certainly held before the
  // favourite is written.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM discord_favorites;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // The lock is released after 300 ms, well within the 5000 ms busy timeout, so the write has to
  // wait and then succeed. Without the timeout it would fail immediately as busy.
  std::thread release([other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  });
  const auto saved = database.set_discord_favorite("42", true);
  // The join comes before the close because the thread still uses this connection for its commit.
  release.join();
  sqlite3_close(other);
  EXPECT_TRUE(saved) << saved.error().debug_string();
}

}  // namespace
}  // namespace db
