/*
 * Exercises the upload history against a real database file opened by the fixture: round trips,
 * refused rows, damaged rows, link renewal, deletion marks and purging. Most cases go through the
 * public methods, and raw SQL is used to look at the tables or to plant values that the insert
 * would not write. Timestamps are compared as text, as the queries do, so several cases choose
 * times where the text order matters.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "db/database.h"
#include "db/test_fixture.h"
#include "util/timestamp.h"

namespace db {
namespace {

using testing_support::DatabaseTest;
using testing_support::Row;

// Builds a row that meets the table's constraints and has a future expiry, so each test changes
// only the fields it is about.
models::HistoryItem upload(std::string id, std::string created_at) {
  return models::HistoryItem{
      .id = std::move(id),
      .title = "Report",
      .service = models::UploadServiceKind::tolvane,
      .legacy_service = std::nullopt,
      .remote_id = "remote-1",
      .object_key = "objects/1",
      .size = 1234,
      .mime_type = "application/pdf",
      .created_at = std::move(created_at),
      .expires_at = "2030-01-01T00:00:00+00:00",
      .deleted_at = std::nullopt,
      .status = "available",
      .credential_scope = std::nullopt,
  };
}

// Relative to the real clock, because purging also measures age from the current time.
std::string days_ago(int days) {
  return util::format_rfc3339_utc(std::chrono::system_clock::now() - std::chrono::days(days));
}

// Reduces a list to its ids, so that both order and membership can be compared at once.
std::vector<std::string> ids(const std::vector<models::HistoryItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

TEST_F(DatabaseTest, HistoryRoundTripsEveryFieldNewestFirst) {
  auto database = open_database();
  auto gofile = upload("b", "2025-03-01T09:15:01+00:00");
  gofile.service = models::UploadServiceKind::gofile;
  // Together with the legacy row below, this covers the optional columns both filled and NULL.
  gofile.credential_scope = "gofile-fallback";
  gofile.object_key = "dl-code";
  gofile.expires_at = std::nullopt;
  // A quarter of a second after the legacy row. In the text, "." sorts above the "+" that the
  // other time has in that place.
  auto largest = upload("c", "2025-03-01T09:15:00.250+00:00");
  largest.size = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  auto legacy = upload("d", "2025-03-01T09:15:00+00:00");
  legacy.service = models::UploadServiceKind::legacy;
  legacy.legacy_service = "transfer";
  legacy.status = "unknown";
  legacy.object_key = std::nullopt;
  // Inserted in the order d, b, c, a, so the expected a, b, c, d can only come from sorting.
  for (const auto& item : {legacy, gofile, largest, upload("a", "2025-03-01T09:15:02+00:00")}) {
    ASSERT_TRUE(database.insert_history(item));
  }

  const auto items = database.history();
  ASSERT_TRUE(items) << items.error();
  // A fraction makes a time of the same second the newer one.
  EXPECT_EQ(ids(*items), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ((*items)[1], gofile);
  EXPECT_EQ((*items)[2], largest);
  EXPECT_EQ((*items)[3], legacy);
  EXPECT_EQ(database.history_item("b").value(), gofile);
}

TEST_F(DatabaseTest, HistoryRefusesWhatItCannotStore) {
  auto database = open_database();
  ASSERT_TRUE(database.insert_history(upload("a", "2025-01-01T00:00:00+00:00")));
  auto too_large = upload("big", "2025-01-01T00:00:00+00:00");
  // This is 9223372036854775808, the first value that does not fit a signed 64-bit column.
  too_large.size = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  const auto refused = database.insert_history(too_large);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "INVALID_INPUT");
  EXPECT_EQ(refused.error().message(), "File size is too large.");

  auto odd_status = upload("odd", "2025-01-01T00:00:00+00:00");
  odd_status.status = "gone";
  // The first breaks the primary key and the second the CHECK on status. Both are refused by
  // SQLite and not by the size test, hence the different code.
  for (const auto& item : {upload("a", "2025-02-01T00:00:00+00:00"), odd_status}) {
    const auto failed = database.insert_history(item);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), "DATABASE_ERROR");
  }
  EXPECT_EQ(column("SELECT id FROM history"), (std::vector<std::string>{"a"}));
}

TEST_F(DatabaseTest, ABadHistoryRowFailsTheListAndEveryLookup) {
  const struct {
    const char* name;
    const char* update;
    std::string cause;
  } cases[] = {
      {"service in upper case", "UPDATE history SET service = 'TOLVANE' WHERE id = 'bad'",
       "invalid upload service"},
      {"negative size", "UPDATE history SET size = -1 WHERE id = 'bad'", "invalid size"},
      {"text in size", "UPDATE history SET size = 'big' WHERE id = 'bad'",
       "Invalid column type Text at index: 7, name: size (expected Integer)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty file; otherwise the ids "good" and "bad" from the previous
    // round would clash.
    std::filesystem::remove(path_);
    auto database = open_database();
    ASSERT_TRUE(database.insert_history(upload("good", "2025-01-02T00:00:00+00:00")));
    ASSERT_TRUE(database.insert_history(upload("bad", "2025-01-01T00:00:00+00:00")));
    // The CHECK on service is bypassed the way a hand-edited file would be.
    raw(std::string("PRAGMA ignore_check_constraints = ON;") + c.update);
    const auto list = database.history();
    // The row asked for is intact, but the lookup reads the whole list and so meets the bad row as
    // well.
    const auto lookup = database.history_item("good");
    ASSERT_FALSE(list);
    ASSERT_FALSE(lookup);
    for (const auto* failure : {&list.error(), &lookup.error()}) {
      EXPECT_EQ(failure->code(), "DATABASE_ERROR");
      // The cause tells which stage refused the row. Wrong text in size fails while the column is
      // read, at index 7 counting from 0, while the other two fail in the conversion.
      EXPECT_EQ(failure->internal_cause(), c.cause);
    }
  }
}

TEST_F(DatabaseTest, LookingUpAMissingHistoryItem) {
  auto database = open_database();
  const auto missing = database.history_item("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "HISTORY_NOT_FOUND");
  EXPECT_EQ(missing.error().message(), "The history item no longer exists.");
}

TEST_F(DatabaseTest, RenewingALinkSkipsDeletedRows) {
  auto database = open_database();
  auto expired = upload("expired", "2025-01-01T00:00:00+00:00");
  expired.status = "expired";
  ASSERT_TRUE(database.insert_history(expired));
  ASSERT_TRUE(database.insert_history(upload("deleted", "2025-01-01T00:00:00+00:00")));
  ASSERT_TRUE(database.mark_history_deleted("deleted"));

  // Renewal also turns the status from "expired" back to "available".
  ASSERT_TRUE(database.update_history_link("expired", "2031-05-05T00:00:00+00:00"));
  ASSERT_TRUE(database.update_history_link("deleted", "2031-05-05T00:00:00+00:00"));
  // No row has this id, and that is not an error.
  ASSERT_TRUE(database.update_history_link("missing", std::nullopt));
  // The deleted row keeps its old expiry and status although the call on it succeeded.
  EXPECT_EQ(query("SELECT id, expires_at, status FROM history ORDER BY id"),
            (std::vector<Row>{{"deleted", "2030-01-01T00:00:00+00:00", "deleted"},
                              {"expired", "2031-05-05T00:00:00+00:00", "available"}}));
  ASSERT_TRUE(database.update_history_link("expired", std::nullopt));
  EXPECT_EQ(database.history_item("expired").value().expires_at, std::nullopt);
}

TEST_F(DatabaseTest, MarkingDeletedAgainMovesTheDeletionTime) {
  auto database = open_database();
  ASSERT_TRUE(database.insert_history(upload("a", "2025-01-01T00:00:00+00:00")));
  ASSERT_TRUE(database.mark_history_deleted("a"));
  // Read before the second mark, which overwrites the stored time.
  const auto first = database.history_item("a").value();
  ASSERT_TRUE(database.mark_history_deleted("a"));
  ASSERT_TRUE(database.mark_history_deleted("missing"));
  const auto second = database.history_item("a").value();
  EXPECT_EQ(second.status, "deleted");
  ASSERT_TRUE(first.deleted_at && second.deleted_at);
  EXPECT_TRUE(testing_support::is_timestamp(*second.deleted_at));
  // Both are timestamp text of one form, so comparing the strings compares the times.
  EXPECT_GT(*second.deleted_at, *first.deleted_at);
}

TEST_F(DatabaseTest, PurgeDropsOnlyOldRowsWhoseRemoteCopyWasDeleted) {
  auto database = open_database();
  // Against a limit of 30 days, the first row is old and deleted, the second is deleted but a day
  // too young, and the third is old but not deleted. Only the first meets both conditions.
  for (const auto& [id, age, deleted] :
       {std::tuple{"old-deleted", 31, true}, std::tuple{"recent-deleted", 29, true},
        std::tuple{"old-kept", 365, false}}) {
    ASSERT_TRUE(database.insert_history(upload(id, days_ago(age))));
    if (deleted) {
      ASSERT_TRUE(database.mark_history_deleted(id));
    }
  }
  // As old as the row to be purged and linked to it, which shows that purging leaves the send in
  // place and clears only its link.
  ASSERT_TRUE(database.insert_discord_send(discord::models::DiscordSendHistoryItem{
      .id = "send",
      .upload_history_id = "old-deleted",
      .recipient_id = "42",
      .recipient_display_name = "Ada",
      .content_kind = "file",
      .display_name = "report.pdf",
      .size = 1234,
      .upload_service = "tolvane",
      .remote_id = "remote-1",
      .status = "sent",
      .message_id = "7",
      .created_at = days_ago(31),
      .scan_status = "clear",
      .error_code = std::nullopt,
  }));

  // A day count beyond the calendar (only a hand-edited settings row holds one) deletes nothing.
  EXPECT_EQ(database.purge_old_history(std::numeric_limits<std::uint32_t>::max()).value(), 0u);
  // Runs after the call that deletes nothing, so the count of 1 also shows that the old row was
  // still there.
  EXPECT_EQ(database.purge_old_history(30).value(), 1u);
  EXPECT_EQ(ids(database.history().value()),
            (std::vector<std::string>{"recent-deleted", "old-kept"}));
  // Cleared by ON DELETE SET NULL, which takes effect only while foreign keys are enforced on the
  // connection.
  EXPECT_EQ(database.discord_sends().value().at(0).upload_history_id, std::nullopt);
}

}  // namespace
}  // namespace db
