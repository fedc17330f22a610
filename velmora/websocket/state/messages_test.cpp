/*
 * Checks the message store at two levels. Most cases call the handlers directly on stores filled
 * from one READY payload and compare a log of callback strings, which shows both what was reported
 * and in what order. The map behind the windows is tested alone with a small capacity, and the
 * last case sends events through a fake gateway connection and reads the notes its fixture
 * collected.
 */
#include "websocket/state/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "websocket/http_response.h"
#include "websocket/json_utils.h"
#include "websocket/state/gateway_stores_fixture.h"

namespace discord::state {
namespace {

using ::testing::ElementsAre;

// The user is 10, 7 is a friend with a global name, 8 has none and 66 is blocked. Channel 1 is a
// direct message with 7, and channel 2 is a group, so it has no partner.
class MessagesTest : public ::testing::Test {
 protected:
  MessagesTest() {
    // The guilds store gets its users store before any READY is handled, and the callbacks are set
    // after READY, so the log starts empty.
    guilds_->SetUsers(users_);
    const Json::Value ready = ParseJson(R"({
      "user": {"id": "10", "username": "me"},
      "application": {"id": "500"},
      "users": [{"id": "7", "username": "seven", "global_name": "Seven"},
                {"id": "8", "username": "eight"}],
      "relationships": [{"id": "7", "type": 1}, {"id": "66", "type": 2}],
      "private_channels": [{"id": "1", "type": 1, "recipient_ids": ["10", "7"]},
                           {"id": "2", "type": 3, "recipient_ids": ["7", "8"]}]})");
    users_->OnReady(ready);
    guilds_->OnReady(ready);
    messages_->OnReady(ready);
    messages_->SetMessageCreatedCallback(
        [this](uint64_t id) { log_.push_back("created " + std::to_string(id)); });
    messages_->SetMessageUpdatedCallback(
        [this](uint64_t id) { log_.push_back("updated " + std::to_string(id)); });
    messages_->SetMessageDeletedCallback([this](uint64_t id, uint64_t channel) {
      log_.push_back("deleted " + std::to_string(id) + " in " + std::to_string(channel));
    });
  }

  // The extra text goes inside the object and must start with a comma. A second "content" key in
  // it replaces the default "m", which the rendering cases rely on.
  void Create(uint64_t id, uint64_t channel, uint64_t author = 7, const std::string& extra = "") {
    messages_->OnMessageCreate(ParseJson("{\"id\":\"" + std::to_string(id) +
                                         "\",\"channel_id\":\"" + std::to_string(channel) +
                                         "\",\"author\":{\"id\":\"" + std::to_string(author) +
                                         "\"},\"content\":\"m\"" + extra + "}"));
  }

  // Stands for the gateway's lifetime; resetting it lets a test see how handles behave once the
  // gateway is gone. It is declared first because the stores below are built from it.
  std::shared_ptr<int> gateway_ = std::make_shared<int>();
  std::shared_ptr<Users> users_ = std::make_shared<Users>(nullptr, gateway_, nullptr);
  std::shared_ptr<Guilds> guilds_ = std::make_shared<Guilds>(gateway_, nullptr);
  std::shared_ptr<Messages> messages_ =
      std::make_shared<Messages>(users_, guilds_, gateway_, nullptr);
  std::vector<std::string> log_;
};

TEST_F(MessagesTest, WindowsKeepTheTwoHundredNewest) {
  // These are 201 ids, one more than a window holds, so 1201 pushes out 1001 and leaves 1002 as
  // the oldest. Each was new on arrival, hence 201 log lines.
  for (uint64_t id = 1001; id <= 1201; ++id) {
    Create(id, 99);  // a channel the guilds store does not know: channel window only
  }
  EXPECT_EQ(messages_->GetMessageCount(99), 200u);
  EXPECT_FALSE(messages_->GetMessageHandle(1001));
  EXPECT_TRUE(messages_->GetMessageHandle(1002));
  EXPECT_EQ(log_.size(), 201u);
  log_.clear();
  Create(1000, 99);  // older than everything held: refused, not reported
  EXPECT_FALSE(messages_->GetMessageHandle(1000));
  EXPECT_TRUE(log_.empty());

  // A direct message stands in both windows and leaves the store only when both evicted it.
  for (uint64_t id = 2001; id <= 2201; ++id) {
    Create(id, 1);
  }
  // Message 2201 evicts 2001 from the channel window and then from the partner window, taking its
  // count from 2 to 0.
  EXPECT_EQ(messages_->GetMessageCount(1), 200u);
  EXPECT_EQ(messages_->GetDmMessagesCount(7), 200u);
  EXPECT_FALSE(messages_->GetMessageHandle(2001));
  EXPECT_EQ(messages_->GetDmMessagesCount(8), 0u);
}

TEST_F(MessagesTest, CreateRendersAndFindsThePartner) {
  // User 7 has a global name, 8 is known without one and 404 is unknown; the last two render
  // alike.
  Create(5, 1, 7, R"(,"content":"hi <@7> <@8> <@404>")");
  Create(6, 2);      // a group: no partner window
  Create(7, 1, 66);  // a blocked author is dropped
  Create(8, 1, 10, R"(,"activity":{"type":1},"application_id":"500")");  // an invite of ours
  // The application id differs from the user's own 500, so this activity is reported as an
  // ordinary message.
  Create(9, 1, 7, R"(,"activity":{"type":1},"application_id":"501")");
  EXPECT_THAT(log_, ElementsAre("created 5", "created 6", "created 9"));
  MessageHandle first = messages_->GetMessageHandle(5).value();
  EXPECT_EQ(first.Content(), "hi @Seven @Unknown User @Unknown User");
  EXPECT_EQ(first.RawContent(), "hi <@7> <@8> <@404>");
  EXPECT_EQ(first.RecipientId(), 7u);
  EXPECT_EQ(first.Author()->DisplayName(), "Seven");
  EXPECT_EQ(first.Recipient()->Id(), 7u);
  EXPECT_EQ(first.Channel()->Id(), 1u);
  EXPECT_EQ(messages_->GetMessageHandle(6).value().RecipientId(), 0u);
  EXPECT_FALSE(messages_->GetMessageHandle(7));

  // Message 8 appears here although it was not reported: an own invite is stored, just not
  // announced. Message 6 belongs to the group and 7 was dropped.
  std::vector<uint64_t> newestFirst;
  for (const MessageHandle& m : messages_->GetDmMessages(7, 5)) {
    newestFirst.push_back(m.Id());
  }
  EXPECT_THAT(newestFirst, ElementsAre(9, 8, 5));
  EXPECT_EQ(messages_->GetDmMessages(7, 1).size(), 1u);

  // The reply to a sent message and the gateway's copy of it store and report it once.
  Create(20, 1, 10);
  Create(20, 1, 10);
  EXPECT_EQ(log_.back(), "created 20");
  // Three earlier reports plus one for message 20; the second copy adds none.
  EXPECT_EQ(log_.size(), 4u);
}

TEST_F(MessagesTest, UpdatesAndDeletesCheckTheAuthor) {
  Create(5, 1, 7, R"(,"content":"hi","flags":65536,"application_id":"500")");
  EXPECT_TRUE(messages_->GetMessageHandle(5).value().SentFromGame());
  // Without an author the update reads as author 0, and the next one names 8. Neither matches
  // author 7, so the text stays "hi" and nothing is logged.
  messages_->OnMessageUpdate(ParseJson(R"({"id":"5","channel_id":"1","content":"x"})"));
  messages_->OnMessageUpdate(
      ParseJson(R"({"id":"5","channel_id":"1","author":{"id":"8"},"content":"x"})"));
  // The right author but no content: the update is reported and the text is kept.
  messages_->OnMessageUpdate(ParseJson(R"({"id":"5","channel_id":"1","author":{"id":"7"}})"));
  EXPECT_EQ(messages_->GetMessageHandle(5).value().Content(), "hi");
  messages_->OnMessageUpdate(
      ParseJson(R"({"id":"5","channel_id":"1","author":{"id":"7"},"content":"<@7>!"})"));
  EXPECT_EQ(messages_->GetMessageHandle(5).value().Content(), "@Seven!");
  // Message 77 is not held, so nothing is logged.
  messages_->OnMessageUpdate(ParseJson(R"({"id":"77","author":{"id":"7"},"content":"x"})"));

  // The wrong author leaves the message in place and unreported, so the handle can still be taken
  // on the next line.
  messages_->OnMessageDelete(ParseJson(R"({"id":"5","channel_id":"1","author":{"id":"8"}})"));
  MessageHandle kept = messages_->GetMessageHandle(5).value();
  // A delete without an author is accepted. The one after it names a message the store does not
  // hold and is reported all the same.
  messages_->OnMessageDelete(ParseJson(R"({"id":"5","channel_id":"1"})"));
  messages_->OnMessageDelete(ParseJson(R"({"id":"404","channel_id":"3"})"));
  EXPECT_THAT(log_, ElementsAre("created 5", "updated 5", "updated 5", "deleted 5 in 1",
                                "deleted 404 in 3"));
  EXPECT_FALSE(messages_->GetMessageHandle(5));
  EXPECT_EQ(messages_->GetDmMessagesCount(7), 0u);
  EXPECT_EQ(kept.Content(), "@Seven!");  // a handle keeps the record

  // The handle still has its record, but answers that depend on the gateway turn false or empty.
  gateway_.reset();
  EXPECT_FALSE(kept.SentFromGame());
  EXPECT_FALSE(kept.Author());
}

TEST_F(MessagesTest, HistoryPagesAndDispatchCallbacks) {
  http::HttpResponse page;
  page.SetStatus(200);
  page.Headers()["Content-Type"] = "application/json";
  // The page lists the newest first. Message 31 comes from the blocked user and is skipped,
  // leaving 32 and 30 for partner 7.
  const std::string body = R"([{"id":"32","channel_id":"1","author":{"id":"7"},"content":"c"},
                   {"id":"31","channel_id":"1","author":{"id":"66"},"content":"b"},
                   {"id":"30","channel_id":"1","author":{"id":"10"},"content":"a"}])";
  page.TakeBuffer().assign(body.begin(), body.end());
  std::vector<uint64_t> ids;
  for (const MessageHandle& m : messages_->ProcessDmMessagesResponse(page)) {
    ids.push_back(m.Id());
  }
  EXPECT_THAT(ids, ElementsAre(32, 30));
  EXPECT_EQ(messages_->GetDmMessagesCount(7), 2u);
  // History is stored without calling the created callback.
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(messages_->ProcessDmMessagesResponse(http::HttpResponse::Failure("down")).empty());

  int calls = 0;
  // Call 1 happens inside AddDispatchCallback, call 2 on creating 40 and call 3 on deleting it.
  // That one answers true and removes the callback, so creating 41 does not run it.
  messages_->AddDispatchCallback([&calls] { return ++calls == 3; });
  EXPECT_EQ(calls, 1);
  Create(40, 1);
  messages_->OnMessageDelete(ParseJson(R"({"id":"40","channel_id":"1"})"));
  Create(41, 1);
  EXPECT_EQ(calls, 3);  // ran once at once, then once per event until it answered true
}

// With room for three, the map holds 5, 6 and 7. Id 4 is below the smallest and is refused, while
// 8 evicts 5.
TEST(FixedSizeMapTest, RefusesDuplicatesAndOldIdsWhenFull) {
  FixedSizeMap<uint64_t, int, 3> map;
  EXPECT_TRUE(map.insert(5, 0).inserted);
  EXPECT_FALSE(map.insert(5, 0).inserted);
  map.insert(6, 0);
  map.insert(7, 0);
  EXPECT_FALSE(map.insert(4, 0).inserted);
  const auto result = map.insert(8, 0);
  EXPECT_TRUE(result.inserted && result.evicted);
  EXPECT_EQ(result.evictedId, 5u);
  EXPECT_TRUE(map.erase(6));
  EXPECT_FALSE(map.erase(6));
}

// Channel and message events over the real gateway: a direct-message channel made by an event,
// then 201 messages in it from the partner.
TEST_F(GatewayStoresTest, ChannelAndMessageEventsThroughTheGateway) {
  discord_fake::ReadyContent content;
  content.friends = 2;
  // No direct-message channel comes with READY, so channel 300 is known only through the event
  // below.
  content.private_channels = 0;
  ASSERT_NO_FATAL_FAILURE(
      Establish(discord_fake::make_ready(content), discord_fake::make_ready_supplemental(content)));
  const uint64_t partner = discord_fake::friend_id(1);
  Dispatch("CHANNEL_CREATE", R"({"id":"300","type":1,"recipients":[{"id":")" +
                                 std::to_string(partner) + R"(","username":"friend-1"}]})");
  Dispatch("CHANNEL_UPDATE", R"({"id":"300","type":1,"name":"Pal"})");
  ASSERT_TRUE(fake_.act([&](discord_fake::GatewayConnection& c) {
    // Ids 5000 to 5200 are 201 messages, so the first must be evicted from both windows.
    for (int i = 0; i < 201; ++i) {
      Json::Value message;
      message["id"] = std::to_string(5000 + i);
      message["channel_id"] = "300";
      message["author"]["id"] = std::to_string(partner);
      message["author"]["username"] = "friend-1";
      message["content"] = "hello <@1000> <:wave:77>";
      c.dispatch("MESSAGE_CREATE", message);
    }
  }));
  // The messages are handled on another thread, so the test synchronises before reading the notes.
  Sync();
  const std::vector<std::string> notes = TakeNotes();
  // One note for creating the channel, one for updating it and 201 for the messages.
  ASSERT_EQ(notes.size(), 2u + 201u);
  EXPECT_EQ(notes[0], "channel 300");
  EXPECT_EQ(notes[1], "channel 300");
  EXPECT_EQ(notes[2], "message 5000");
  EXPECT_EQ(notes.back(), "message 5200");
  EXPECT_EQ(messages_->GetMessageCount(300), 200u);
  EXPECT_EQ(messages_->GetDmMessagesCount(partner), 200u);
  EXPECT_FALSE(messages_->GetMessageHandle(5000));
  // Taken before the delete below, so the last check can show that a handle outlives the stored
  // message.
  const MessageHandle newest = messages_->GetMessageHandle(5200).value();
  EXPECT_EQ(newest.Content(), "hello @fake-user (global) :wave:");
  EXPECT_EQ(newest.Channel()->Name(), "Pal");
  EXPECT_EQ(newest.Author()->Username(), "friend-1");

  Dispatch("MESSAGE_DELETE", R"({"id":"5200","channel_id":"300"})");
  Dispatch("CHANNEL_DELETE", R"({"id":"300"})");
  EXPECT_FALSE(messages_->GetMessageHandle(5200));
  EXPECT_FALSE(guilds_->GetChannel(300));
  EXPECT_EQ(newest.Content(), "hello @fake-user (global) :wave:");
}

}  // namespace
}  // namespace discord::state
