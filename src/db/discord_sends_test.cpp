/*
 * Exercises the send history and the favourites against a real database opened by the fixture.
 * Sends are written through the public insert and read back through the list, while raw SQL plants
 * values that the insert would refuse or never produce. The cases cover order, refused input,
 * tolerance on reading, and repeated or needless changes to favourites.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include "db/database.h"
#include "db/test_fixture.h"

namespace db {
namespace {

using testing_support::DatabaseTest;

// Builds a failed text send with no upload behind it. The null upload id passes the foreign key
// and "failed" passes the status CHECK, so a test can spoil one field and know which rule refused
// the row.
discord::models::DiscordSendHistoryItem text_send(std::string id, std::string created_at) {
  return discord::models::DiscordSendHistoryItem{
      .id = std::move(id),
      .upload_history_id = std::nullopt,
      .recipient_id = "80351110224678912",
      .recipient_display_name = "Ada",
      .content_kind = "text",
      .display_name = "Message",
      .size = 12,
      .upload_service = std::nullopt,
      .remote_id = std::nullopt,
      .status = "failed",
      .message_id = std::nullopt,
      .created_at = std::move(created_at),
      .scan_status = "clear",
      .error_code = "DISCORD_NOT_CONNECTED",
  };
}

TEST_F(DatabaseTest, SendHistoryRoundTripsNewestFirst) {
  auto database = open_database();
  // The send below refers to this row, and the foreign key requires it to exist first.
  ASSERT_TRUE(database.insert_history(models::HistoryItem{.id = "upload",
                                                          .title = "Report",
                                                          .remote_id = "r",
                                                          .mime_type = "application/pdf",
                                                          .created_at = "2025-01-01T00:00:00+00:00",
                                                          .status = "available"}));
  // Half a second newer than the other send. As text, the two differ first where one has "." and
  // the other "+", and "." sorts higher, so this one counts as newer.
  auto drop = text_send("drop", "2025-01-01T00:00:00.500+00:00");
  drop.upload_history_id = "upload";
  drop.content_kind = "file";
  // The largest size the insert accepts, so the round trip also covers the upper bound.
  drop.size = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  drop.upload_service = "tolvane";
  drop.remote_id = "r";
  drop.status = "sent";
  drop.message_id = "1234567890";
  drop.scan_status = "acknowledged";
  drop.error_code = std::nullopt;
  const auto older = text_send("text", "2025-01-01T00:00:00+00:00");
  // The older send goes in first, so plain insertion order would not satisfy the expectation
  // below.
  ASSERT_TRUE(database.insert_discord_send(older));
  ASSERT_TRUE(database.insert_discord_send(drop));

  const auto sends = database.discord_sends();
  ASSERT_TRUE(sends) << sends.error();
  EXPECT_EQ(*sends, (std::vector{drop, older}));
}

TEST_F(DatabaseTest, SendHistoryRefusesWhatItCannotStore) {
  auto database = open_database();
  auto dangling = text_send("dangling", "2025-01-01T00:00:00+00:00");
  dangling.upload_history_id = "no-such-upload";
  auto odd_status = text_send("odd", "2025-01-01T00:00:00+00:00");
  odd_status.status = "queued";
  auto too_large = text_send("big", "2025-01-01T00:00:00+00:00");
  // One past the signed maximum, which is the smallest size the insert refuses.
  too_large.size = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  // Takes the id that the duplicate case below tries to use again.
  ASSERT_TRUE(database.insert_discord_send(text_send("first", "2025-01-01T00:00:00+00:00")));

  const struct {
    const char* name;
    discord::models::DiscordSendHistoryItem item;
    std::string code;
  } cases[] = {
      {"upload that does not exist", dangling, "DATABASE_ERROR"},
      {"unknown status", odd_status, "DATABASE_ERROR"},
      {"duplicate id", text_send("first", "2025-02-01T00:00:00+00:00"), "DATABASE_ERROR"},
      {"size beyond 64-bit signed", too_large, "INVALID_INPUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failed = database.insert_discord_send(c.item);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code(), c.code);
  }
  // Refused inserts must leave nothing behind, so only the row stored before the loop remains.
  EXPECT_EQ(column("SELECT id FROM discord_sends"), (std::vector<std::string>{"first"}));
  EXPECT_EQ(database.insert_discord_send(too_large).error().message(),
            "Discord send size is too large.");
}

TEST_F(DatabaseTest, SendRowsAreReadLeniently) {
  auto database = open_database();
  ASSERT_TRUE(database.insert_discord_send(text_send("a", "2025-01-01T00:00:00+00:00")));
  // The insert cannot write a negative size, so it is planted directly; the list reads it as 0.
  raw("UPDATE discord_sends SET size = -5");
  EXPECT_EQ(database.discord_sends().value().at(0).size, 0u);

  // Text that is not a number stays text in an INTEGER column. That is a type error, not a
  // negative number, so the whole list fails.
  raw("UPDATE discord_sends SET size = 'many'");
  const auto unreadable = database.discord_sends();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code(), "DATABASE_ERROR");
}

TEST_F(DatabaseTest, FavouritesKeepTheirFirstTimeAndClearQuietly) {
  auto database = open_database();
  ASSERT_TRUE(database.set_discord_favorite("42", true));
  // Kept from before the repeated call, so the check below shows that setting a favourite twice
  // leaves its time alone.
  const auto first = column("SELECT created_at FROM discord_favorites");
  ASSERT_TRUE(database.set_discord_favorite("42", true));
  ASSERT_TRUE(database.set_discord_favorite("7", true));
  EXPECT_EQ(column("SELECT created_at FROM discord_favorites WHERE user_id = '42'"), first);
  EXPECT_TRUE(testing_support::is_timestamp(first.at(0)));
  EXPECT_EQ(database.discord_favorites().value(), (std::set<std::string>{"42", "7"}));

  ASSERT_TRUE(database.set_discord_favorite("42", false));
  // This user was never a favourite; removing one that is absent succeeds and changes nothing.
  ASSERT_TRUE(database.set_discord_favorite("1000", false));
  EXPECT_EQ(database.discord_favorites().value(), (std::set<std::string>{"7"}));
}

}  // namespace
}  // namespace db
