/*
 * Tests how a Message is filled from JSON, which summary it gets, which updates count as a change,
 * and what a handle answers without a store. Records are built directly from JSON literals, so no
 * gateway or store is involved. The change test feeds one record a series of updates, and each
 * step relies on the state the previous one left.
 */
#include "websocket/message_handle.h"

#include <gtest/gtest.h>

#include "websocket/json_utils.h"

namespace discord {
namespace {

// The default shown text is not empty, so attachments give no summary unless a case passes empty
// text.
Message Make(const char* json, std::string shown = "text") {
  return Message(ParseJson(json), std::move(shown), 0);
}

TEST(MessageTest, AdditionalContentSummaries) {
  using T = AdditionalContentType;
  struct Case {
    const char* json;
    std::string shown;
    std::optional<AdditionalContent> expected;
  };
  const std::string none;
  // Pairs of cases differ in one decisive detail: the same image is summarised only without text,
  // and audio becomes a voice message only with a waveform. Where thread and poll are both present
  // the thread wins, although the poll comes first in the JSON.
  const Case cases[] = {
      {R"({"attachments":[{"content_type":"image/png"}]})", "hi", std::nullopt},
      {R"({"attachments":[{"content_type":"image/png"}]})", none,
       AdditionalContent{T::Attachment, {}, 1}},
      {R"({"attachments":[{"content_type":"audio/ogg","waveform":"AA"}, {}]})", none,
       AdditionalContent{T::VoiceMessage, {}, 1}},
      {R"({"attachments":[{"content_type":"audio/ogg"},{},{}]})", none,
       AdditionalContent{T::Attachment, {}, 3}},
      {R"({"attachments":[{"content_type":"video/audio","waveform":"AA"}]})", none,
       AdditionalContent{T::Attachment, {}, 1}},
      {R"({"embeds":[]})", none, AdditionalContent{T::Other, {}, 1}},
      {R"({"embeds":[{}]})", "hi", AdditionalContent{T::Embed, {}, 1}},
      {R"({"sticker_items":[]})", "hi", AdditionalContent{T::Sticker, {}, 1}},
      {R"({"poll":{"question":{"text":"Lunch?"}},"thread":{"name":"T"}})", "hi",
       AdditionalContent{T::Thread, "T", 1}},
      {R"({"poll":{"question":{"text":"Lunch?"}}})", "hi", AdditionalContent{T::Poll, "Lunch?", 1}},
      {R"({"poll":{"question":5}})", "hi", AdditionalContent{T::Poll, {}, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Make(c.json, c.shown).additionalContent, c.expected) << c.json;
  }
  EXPECT_EQ(AdditionalContentTypeToString(T::VoiceMessage), "VoiceMessage");
  // 9 lies outside the enumerators, but the enum's fixed underlying type makes the cast well
  // defined.
  EXPECT_EQ(AdditionalContentTypeToString(static_cast<T>(9)), "Unknown: 9");
}

TEST(MessageTest, FieldsAndWhatCountsAsAChange) {
  // The flags value 65536 is 1 << 16, the game flag. The raw content differs from the shown
  // "text", so a mix-up of the two would be noticed.
  Message message = Make(R"({"id":"100","channel_id":"5","content":"hi <@1>",
    "author":{"id":"7"},"flags":65536,"application":{"id":"500"},
    "activity":{"type":1,"party_id":"p"},"disclosure_type":2,"metadata":{"a":"b","n":1},
    "edited_timestamp":"2024-03-01T10:00:00.123000+00:00"})");
  EXPECT_EQ(message.channelId, 5u);
  EXPECT_EQ(message.rawContent, "hi <@1>");
  EXPECT_EQ(message.authorId, 7u);
  EXPECT_EQ(message.applicationId, 500u);
  EXPECT_EQ(message.parentApplicationId, 0u);  // present, 0
  EXPECT_EQ(message.activity->partyId, "p");
  EXPECT_EQ(message.disclosureType, 2u);
  // The member "n" is a number and is not kept; only the string value is.
  EXPECT_EQ(message.metadata, (std::map<std::string, std::string>{{"a", "b"}}));
  // 10:00:00 UTC on that day is 1709287200 seconds after the epoch. The .123 fraction does not
  // reach the stored milliseconds.
  EXPECT_EQ(message.editedTimestamp, 1709287200000u);
  // With parent 0 the parent rule is off, so this match rests on the application id alone.
  EXPECT_TRUE(message.IsFromApplication(500, 0));

  // Repeats the raw content and author, because leaving them out would itself be a change. What
  // differs is the channel and the edited time, neither of which counts.
  const char* same = R"({"id":"100","lobby_id":"6","content":"hi <@1>","author":{"id":"7"},
    "edited_timestamp":"2024-03-01T10:00:00-01:00"})";
  EXPECT_FALSE(message.FromJson(ParseJson(same)));
  EXPECT_EQ(message.channelId, 6u);
  EXPECT_EQ(message.editedTimestamp, 1709287200000u);  // another offset: unchanged
  // Even an empty "moderation_metadata" object counts.
  EXPECT_TRUE(message.FromJson(ParseJson(R"({"author":{"id":"7"},"content":"hi <@1>",
    "moderation_metadata":{}})")));
  // The id equals the stored 500, yet the flat "application_id" counts as a change by its mere
  // presence.
  EXPECT_TRUE(message.FromJson(ParseJson(R"({"author":{"id":"7"},"content":"hi <@1>",
    "application_id":"500"})")));
  // An edit without "content" empties the raw text.
  EXPECT_TRUE(message.FromJson(ParseJson(R"({"author":{"id":"7"}})")));
  EXPECT_EQ(message.rawContent, "");

  Message thread = Make(R"({"thread":{"name":"T"}})");
  // The same title again still reports a change, since any thread title that is read does.
  EXPECT_TRUE(thread.FromJson(ParseJson(R"({"thread":{"name":"T"}})")));
}

TEST(MessageHandleTest, StorelessHandleReadsTheRecord) {
  auto message = std::make_shared<Message>(
      ParseJson(R"({"id":"0","channel_id":"5","author":{"id":"7"},"flags":65536,
        "application_id":"500"})"),
      "shown", 9);
  // Empty gateway and store references make LiveStore return null, so the getters read the record
  // directly without a lock.
  const MessageHandle handle(message, {}, {});
  // Id 0 carries no elapsed time, so the result is the snowflake epoch itself, the start of 2015
  // in UTC.
  EXPECT_EQ(handle.SentTimestamp(), 1420070400000u);
  EXPECT_EQ(handle.Content(), "shown");
  EXPECT_EQ(handle.RecipientId(), 9u);
  // The record has both the game flag and an application id; the answer is false only because
  // there is no store to compare with.
  EXPECT_FALSE(handle.SentFromGame());  // no live gateway
  // Author id 7 and channel id 5 are set, but without a store there is nowhere to look them up.
  EXPECT_FALSE(handle.Author());
  EXPECT_FALSE(handle.Channel());
}

}  // namespace
}  // namespace discord
