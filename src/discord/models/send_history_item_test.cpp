/*
 * Checks the JSON form of a history row from two sides: one test compares the exact text with most
 * optionals absent, the other looks up single keys with most of them present.
 */
#include "discord/models/send_history_item.h"

#include <gtest/gtest.h>

namespace discord::models {
namespace {

TEST(DiscordSendHistoryItemTest, WritesEveryKeyInOrderWithNullsForAbsentValues) {
  // The size is the largest 64-bit unsigned value, which must come out digit for digit and not as
  // a rounded float. The name mixes quotes, which need escaping, with a non-ASCII letter, which
  // stays as it is.
  DiscordSendHistoryItem item{
      .id = "6f1c2d3e-4a5b-4c6d-8e7f-8091a2b3c4d5",
      .recipient_id = "80351110224678912",
      .recipient_display_name = "Nelly \"N\" Ö",
      .content_kind = "text",
      .display_name = "notes.txt",
      .size = 18446744073709551615u,
      .status = "failed",
      .created_at = "2025-03-01T09:15:00.250+00:00",
      .scan_status = "clear",
      .error_code = "DISCORD_NOT_CONNECTED",
  };
  EXPECT_EQ(::models::to_json_text(item),
            R"({"id":"6f1c2d3e-4a5b-4c6d-8e7f-8091a2b3c4d5","uploadHistoryId":null,)"
            R"("recipientId":"80351110224678912","recipientDisplayName":"Nelly \"N\" Ö",)"
            R"("contentKind":"text","displayName":"notes.txt","size":18446744073709551615,)"
            R"("uploadService":null,"remoteId":null,"status":"failed","messageId":null,)"
            R"("createdAt":"2025-03-01T09:15:00.250+00:00","scanStatus":"clear",)"
            R"("errorCode":"DISCORD_NOT_CONNECTED"})");
}

TEST(DiscordSendHistoryItemTest, WritesPresentOptionalValues) {
  DiscordSendHistoryItem item{
      .id = "a",
      .upload_history_id = "h",
      .recipient_id = "1",
      .status = "sent",
      .message_id = "123",
      .scan_status = "acknowledged",
  };
  item.upload_service = "gofile";
  item.remote_id = "r";
  // This conversion goes through the record's `to_json`.
  const ::models::Json json = item;
  EXPECT_EQ(json["uploadHistoryId"], "h");
  EXPECT_EQ(json["uploadService"], "gofile");
  EXPECT_EQ(json["remoteId"], "r");
  EXPECT_EQ(json["messageId"], "123");
  EXPECT_TRUE(json["errorCode"].is_null());
  // Absent `errorCode` still counts, giving 14 keys; a new field has to raise this number.
  EXPECT_EQ(json.size(), 14u);
}

}  // namespace
}  // namespace discord::models
