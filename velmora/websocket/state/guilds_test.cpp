/*
 * Runs the channel store together with a real Users store, calling the handlers directly with
 * JSON, without a socket or loop. The fixture loads one READY into both stores and records the ids
 * passed to channelChanged; the tests then check names, events and the life of a handle.
 */
#include "websocket/state/guilds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "websocket/json_utils.h"

namespace discord::state {
namespace {

class GuildsTest : public ::testing::Test {
 protected:
  GuildsTest() {
    guilds_->SetUsers(users_);
    guilds_->channelChanged.Connect([this](uint64_t id) { changed_.push_back(id); });
    users_->OnReady(ParseJson(R"({"user":{"id":"10","username":"me"},
      "users":[{"id":"7","username":"seven","global_name":"Seven"},
               {"id":"8","username":"eight"},{"id":"9","username":"sys","system":true}]})"));
    guilds_->OnReady(ParseJson(R"({"private_channels":[
      {"id":"1","type":1,"recipient_ids":["7"]},
      {"id":"1","type":1,"name":"second of the same id"},
      {"id":"2","type":3,"recipient_ids":["10","7","99","8"]},
      {"id":"3","type":1,"recipient_ids":["9"]},
      {"id":"4","type":0,"recipient_ids":["7"]}]})"));
  }

  // Only the lifetime of this object counts, not its value: resetting it plays the end of the
  // gateway. It is declared first because the initializers of both stores use it.
  std::shared_ptr<int> gateway_ = std::make_shared<int>();
  std::shared_ptr<Users> users_ = std::make_shared<Users>(nullptr, gateway_, nullptr);
  std::shared_ptr<Guilds> guilds_ = std::make_shared<Guilds>(gateway_, nullptr);
  std::vector<uint64_t> changed_;
};

TEST_F(GuildsTest, ReadyKeepsTheFirstChannelOfAnIdAndNamesDirectMessages) {
  EXPECT_EQ(guilds_->GetChannel(1).value().Name(), "Seven");
  // Of the recipients 10, 7, 99 and 8, the first is the user itself and 99 is unknown, which
  // leaves 7 and 8. User 8 has no global name, so the username is shown.
  EXPECT_EQ(guilds_->GetChannel(2).value().Name(), "Seven, eight");
  EXPECT_EQ(guilds_->GetChannel(4).value().Name(), "");  // not a direct message
  EXPECT_TRUE(guilds_->GetChannel(3).value().IsSystemDm());
  EXPECT_FALSE(guilds_->GetChannel(1).value().IsSystemDm());
  EXPECT_FALSE(guilds_->GetChannel(5));
  // Loading from READY is silent, although the listener was connected beforehand.
  EXPECT_TRUE(changed_.empty());
}

TEST_F(GuildsTest, ChannelEvents) {
  // Creating a known id and updating an unknown one are both ignored, so neither fires an event
  // nor alters the map.
  guilds_->OnChannelCreate(ParseJson(R"({"id":"1","type":1,"name":"replaced?"})"));
  guilds_->OnChannelUpdate(ParseJson(R"({"id":"6","type":1})"));
  EXPECT_TRUE(changed_.empty());
  EXPECT_FALSE(guilds_->GetChannel(6));
  EXPECT_EQ(guilds_->GetChannel(1).value().Name(), "Seven");

  // Repeats what READY said, so nothing changes and no event fires.
  guilds_->OnChannelUpdate(ParseJson(R"({"id":"1","type":1,"recipient_ids":["7"]})"));
  EXPECT_TRUE(changed_.empty());
  guilds_->OnChannelUpdate(ParseJson(R"({"id":"1","type":1,"name":"Pals"})"));
  // A bare channel_id adds no channel; the next message embeds the channel object and does. With
  // the rename before it, the events are 1, then 6.
  guilds_->OnMessageCreate(ParseJson(R"({"id":"50","channel_id":"6"})"));
  guilds_->OnMessageCreate(ParseJson(R"({"id":"51","channel":{"id":"6","type":1}})"));
  EXPECT_THAT(changed_, ::testing::ElementsAre(1, 6));
  EXPECT_EQ(guilds_->GetChannel(1).value().Name(), "Pals");

  ChannelHandle kept = *guilds_->GetChannel(1);
  guilds_->OnChannelDelete(ParseJson(R"({"id":"1"})"));
  EXPECT_FALSE(guilds_->GetChannel(1));
  EXPECT_EQ(kept.Name(), "Pals");  // the record lives on in the handle
  // Names made from users depend on the gateway being alive, while the id comes from the record
  // the handle holds.
  gateway_.reset();
  EXPECT_EQ(kept.Id(), 1u);
  EXPECT_EQ(guilds_->GetChannel(2).value().Name(), "");  // no live gateway: no user lookups
}

}  // namespace
}  // namespace discord::state
