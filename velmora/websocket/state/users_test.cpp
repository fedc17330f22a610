/*
 * Sends gateway events to the Users store, then compares the ordered log of its reports and the
 * answers of its readers with the expected ones. UsersTest calls the handlers of the store's own
 * table on the test thread, so a report is in the log by the time Dispatch returns. The
 * GatewayStoresTest cases send events through a fake gateway connection instead, with the guilds
 * store beside this one, and the last of them reads handles on a second thread meanwhile.
 */
#include "websocket/state/users.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "websocket/json_utils.h"
#include "websocket/state/gateway_stores_fixture.h"

namespace discord::state {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// The store as the gateway drives it: events go through its handler table, and everything it
// reports is written down in order.
class UsersTest : public ::testing::Test {
 protected:
  // All callbacks write to one log, with lines such as "created 11 discord" or "presence 13", so a
  // test can check the order between different kinds of report.
  UsersTest() {
    for (auto& [event, handler] : users_->GetGatewayEventHandlers()) {
      handlers_.emplace_back(event, std::move(handler));
    }
    users_->userUpdated.Connect(
        [this](uint64_t id) { log_.push_back("user " + std::to_string(id)); });
    users_->SetRelationshipCreatedCallback([this](uint64_t id, bool discord) {
      log_.push_back("created " + std::to_string(id) + (discord ? " discord" : " game"));
    });
    users_->SetRelationshipDeletedCallback([this](uint64_t id, bool discord) {
      log_.push_back("deleted " + std::to_string(id) + (discord ? " discord" : " game"));
    });
    users_->SetPresenceChangedCallback(
        [this](uint64_t id) { log_.push_back("presence " + std::to_string(id)); });
  }

  // Runs the handlers registered under the name. A name without a handler fails nothing, so a
  // misspelt event shows only as a missing report.
  void Dispatch(const std::string& event, const std::string& d) {
    const Json::Value data = ParseJson(d);
    for (auto& [name, handler] : handlers_) {
      if (name == event) {
        handler(data);
      }
    }
  }

  // Holds awkward elements on purpose: a user with id 0, a second record for the current user 10,
  // a second relationship for 11, and a game relationship with 14, who has no user record.
  void Ready() {
    Dispatch("READY", R"({
      "user": {"id": "10", "username": "me", "global_name": "Me"},
      "application": {"id": "500"},
      "users": [{"id": "11", "username": "ann", "global_name": "Ann"},
                {"id": "12", "username": "bob"}, {"id": "13", "username": "cat"},
                {"id": "0", "username": "nobody"}, {"id": "10", "username": "shadow"}],
      "relationships": [{"id": "11", "type": 1}, {"id": "12", "type": 3, "is_spam_request": true},
                        {"id": "13", "type": 2}, {"id": "11", "type": 2}],
      "game_relationships": [{"id": "11", "type": 1}, {"id": "14", "type": 1}]
    })");
  }

  // Only the lifetime of this token matters, not its number: resetting it ends the gateway while
  // the store still exists.
  std::shared_ptr<int> gateway_ = std::make_shared<int>();
  std::shared_ptr<Users> users_ = std::make_shared<Users>(nullptr, gateway_, nullptr);
  std::vector<std::pair<std::string, GatewayEventHandler>> handlers_;
  std::vector<std::string> log_;
};

TEST_F(UsersTest, ReadyFillsUsersAndRelationshipsWithoutReporting) {
  Ready();
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(users_->GetCurrentUserId(), 10u);
  EXPECT_EQ(users_->GetCurrentUser().Username(), "me");  // the first record of an id stays
  EXPECT_FALSE(users_->GetUser(0));
  EXPECT_EQ(users_->GetUser(11).value().DisplayName(), "Ann");
  EXPECT_EQ(users_->GetGlobalName(12), std::nullopt);
  EXPECT_TRUE(users_->IsBlocked(13));
  EXPECT_FALSE(users_->IsBlocked(11));  // the second element of an id is dropped

  std::vector<std::string> seen;
  for (const RelationshipHandle& r : users_->GetRelationships()) {
    seen.push_back(std::to_string(r.Id()) + ":" + std::to_string(r.Type()) + "/" +
                   std::to_string(r.GameRelationshipType()) + (r.IsSpamRequest() ? " spam" : ""));
  }
  // Each text is id:type/game type. User 11 is in both maps yet gives one handle, and 14 is only
  // in the game map, so its first type reads 0.
  EXPECT_THAT(seen, UnorderedElementsAre("11:1/1", "12:3/0 spam", "13:2/0", "14:0/1"));
  EXPECT_EQ(users_->GetRelationship(11).value().User()->Username(), "ann");
  EXPECT_FALSE(users_->GetRelationship(14).value().User());  // a user the store does not know
}

// The change from ann to anna is reported before the relationship that carried it. For 12, type 3
// to 1 reports created, the repeated 1 reports nothing, and 1 to 0 reports deleted. An update for
// the unknown 20 counts as a creation, and a removal is reported even for 99, which was never
// there.
TEST_F(UsersTest, RelationshipEventsReportInOrder) {
  Ready();
  Dispatch("RELATIONSHIP_ADD", R"({"id":"11","type":1,"user":{"id":"11","username":"anna"}})");
  Dispatch("RELATIONSHIP_UPDATE", R"({"id":"12","type":1})");
  Dispatch("RELATIONSHIP_UPDATE", R"({"id":"12","type":1})");
  Dispatch("RELATIONSHIP_UPDATE", R"({"id":"12","type":0})");
  Dispatch("RELATIONSHIP_UPDATE", R"({"id":"20","type":3})");
  Dispatch("GAME_RELATIONSHIP_ADD", R"({"id":"15","type":1})");
  Dispatch("GAME_RELATIONSHIP_REMOVE", R"({"id":"99"})");
  Dispatch("RELATIONSHIP_REMOVE", R"({"id":"13"})");
  EXPECT_THAT(log_, ElementsAre("user 11", "created 11 discord", "created 12 discord",
                                "deleted 12 discord", "created 20 discord", "created 15 game",
                                "deleted 99 game", "deleted 13 discord"));
  EXPECT_EQ(users_->GetRelationship(12).value().Type(), 0);  // stays, with type 0
  EXPECT_FALSE(users_->IsBlocked(13));
}

// User 13 is reported at its first presence, although offline is also what a user without one
// shows; the identical second event is silent. The event for 11 changes name and status, so it
// reports the user and then the presence.
TEST_F(UsersTest, PresencesReportFirstSightAndChangesButNeverTheCurrentUser) {
  Ready();
  Dispatch("READY_SUPPLEMENTAL", R"({"merged_presences": {
    "friends": [{"user_id": "11", "status": "online"}],
    "guilds": [[{"user_id": "12", "status": "idle"}]]}})");
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(users_->GetUser(12).value().Status(), StatusType::Idle);
  EXPECT_EQ(users_->GetUser(13).value().Status(), StatusType::Offline);  // no presence

  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"13"},"status":"offline"})");
  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"13"},"status":"offline"})");
  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"11","username":"anna"},"status":"dnd",
                                  "has_played_game":true})");
  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"10"},"status":"dnd"})");
  Dispatch("PRESENCE_UPDATE", R"([])");
  EXPECT_THAT(log_, ElementsAre("presence 13", "user 11", "presence 11"));
  EXPECT_EQ(users_->GetUser(11).value().Status(), StatusType::Dnd);
  EXPECT_TRUE(users_->GetRelationship(11).value().HasGame());
  EXPECT_FALSE(users_->GetPresence(10));
}

// Friends who went offline while the client was away appear in no presence of the next session:
// they must not keep the status of the last one.
TEST_F(UsersTest, ANewReadyDropsThePresencesOfTheLastSession) {
  Ready();
  Dispatch("READY_SUPPLEMENTAL", R"({"merged_presences": {
    "friends": [{"user_id": "11", "status": "online"}, {"user_id": "12", "status": "idle"}]}})");
  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"13"},"status":"dnd"})");
  // Without this check, the Offline expected at the end could pass just because no presence was
  // ever stored.
  ASSERT_EQ(users_->GetUser(11).value().Status(), StatusType::Online);

  Ready();
  EXPECT_FALSE(users_->GetPresence(11));
  EXPECT_FALSE(users_->GetPresence(13));
  // Names only 12, so 11 and 13 are left without a presence and read as Offline.
  Dispatch("READY_SUPPLEMENTAL", R"({"merged_presences": {
    "friends": [{"user_id": "12", "status": "dnd"}]}})");
  EXPECT_EQ(users_->GetUser(11).value().Status(), StatusType::Offline);
  EXPECT_EQ(users_->GetUser(12).value().Status(), StatusType::Dnd);
  EXPECT_EQ(users_->GetUser(13).value().Status(), StatusType::Offline);
}

// Messages add and change records silently: neither the first sight of 31 nor its new name men2 is
// logged. Guild and voice events do report a changed record, so 33 appears twice, for c to c2 and
// for c2 to v. User 34 is new, which reports no user, and its two presences within one event give
// one report.
TEST_F(UsersTest, UsersLearnedFromMessagesChannelsAndGuilds) {
  Ready();
  Dispatch("MESSAGE_CREATE", R"({"id":"1","channel_id":"2",
    "author":{"id":"30","username":"hook"},"webhook_id":"9",
    "mentions":[{"id":"31","username":"men","global_name":"Men"}],
    "channel":{"recipients":[{"id":"32","username":"rec"}]}})");
  // A message with a webhook_id does not get its author stored, while its mentions and recipients
  // are.
  EXPECT_FALSE(users_->GetUser(30));
  EXPECT_EQ(users_->GetUser(31).value().GlobalName(), "Men");
  EXPECT_TRUE(users_->GetUser(32));
  Dispatch("MESSAGE_CREATE", R"({"mentions":[{"id":"31","username":"men2"}]})");
  EXPECT_EQ(users_->GetUser(31).value().GlobalName(), "Men");  // a partial update keeps the rest
  EXPECT_EQ(users_->GetUser(31).value().Username(), "men2");
  Dispatch("CHANNEL_CREATE", R"({"recipients":[{"id":"33","username":"c"}]})");
  Dispatch("GUILD_CREATE", R"({"members":[{"user":{"id":"33","username":"c2"}}],
    "presences":[{"user":{"id":"34","username":"p"},"status":"idle"},
                 {"user":{"id":"34"},"status":"dnd"}]})");
  Dispatch("VOICE_STATE_UPDATE",
           R"({"user_id":"33","member":{"user":{"id":"33","username":"v"}}})");
  Dispatch("USER_UPDATE", R"({"id":"10","username":"me2"})");
  EXPECT_THAT(log_, ElementsAre("user 33", "presence 34", "user 33", "user 10"));
  EXPECT_EQ(users_->GetCurrentUser().Username(), "me2");
  EXPECT_TRUE(log_.size() == 4);
}

// The last payload is an object with ill-typed members, so it passes a check for an object and
// tests how each member is read. READY is left out so that the state filled beforehand can be
// compared afterwards.
TEST_F(UsersTest, IllTypedEventsChangeNothingAndDoNotThrow) {
  Ready();
  for (const char* d : {"[1,2]", "5", "null", R"({"id":[],"user":7,"members":{}})"}) {
    for (const auto& [event, handler] : handlers_) {
      if (event != "READY") {
        EXPECT_NO_THROW(handler(ParseJson(d))) << event << " " << d;
      }
    }
  }
  EXPECT_EQ(users_->GetCurrentUserId(), 10u);
  EXPECT_TRUE(log_.empty());  // events about no user report nothing
}

// The count rises before the throw, so the first call makes it 1. After the reset the binding
// cannot lock its weak pointer and returns early, so it stays 1. This needs the fixture to hold
// the last shared pointer to the store.
TEST_F(UsersTest, AHandlerRunsOnlyWhileItsStoreLivesAndNothingItThrowsGoesFurther) {
  int runs = 0;
  GatewayEventHandler failing =
      BindGatewayHandler(std::weak_ptr<Users>(users_), [&runs](Users&, const Json::Value&) {
        ++runs;
        throw std::runtime_error("out of memory");
      });
  EXPECT_NO_THROW(failing(Json::Value()));
  users_.reset();
  failing(Json::Value());
  EXPECT_EQ(runs, 1);
}

// A handle's own record stays readable, but whatever it looks up in the store needs a live
// gateway. After the reset a newly requested relationship is therefore empty, with type 0, while
// withAnn, taken earlier, keeps type 1.
TEST_F(UsersTest, HandlesReadUnlockedOnceTheGatewayIsGone) {
  Ready();
  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"11"},"status":"idle"})");
  UserHandle ann = users_->GetUser(11).value();
  RelationshipHandle withAnn = ann.Relationship();
  EXPECT_EQ(withAnn.Type(), 1);
  gateway_.reset();
  EXPECT_EQ(ann.Username(), "ann");
  EXPECT_FALSE(ann.Presence());  // no live gateway: no store lookups
  EXPECT_EQ(ann.Status(), StatusType::Offline);
  EXPECT_EQ(ann.Relationship().Type(), 0);
  EXPECT_FALSE(ann.Relationship().User());
  users_.reset();
  EXPECT_EQ(withAnn.Type(), 1);  // the record lives on in the handle
  EXPECT_FALSE(withAnn.User());
}

constexpr const char* kReady = R"({
  "v": 9, "session_id": "s1", "application": {"id": "500", "name": "App"},
  "user": {"id": "10", "username": "me"},
  "user_settings": {"status": "online", "custom_status": null},
  "users": [{"id": "11", "username": "ann", "global_name": "Ann"}, {"id": "12", "username": "bob"},
            {"id": "13", "username": "troll"}, {"id": "14", "username": "gamer"}],
  "relationships": [{"id": "11", "type": 1}, {"id": "12", "type": 1}, {"id": "13", "type": 2}],
  "game_relationships": [{"id": "12", "type": 1}, {"id": "14", "type": 1}],
  "private_channels": [{"id": "100", "type": 1, "recipient_ids": ["11"]}],
  "feature_flags": {}})";

// The activity carries the application id 500 of kReady, so it can be read back as ann's game
// activity. The entry for 10 is there to be ignored.
constexpr const char* kSupplemental = R"({"merged_presences": {
  "friends": [{"user_id": "11", "status": "online",
               "activities": [{"type": 0, "name": "Ours", "application_id": "500"}]},
              {"user_id": "10", "status": "idle"}],
  "guilds": [[{"user_id": "14", "status": "dnd"}]]}})";

TEST_F(GatewayStoresTest, ReadyThroughTheGatewayFillsEveryStore) {
  // A fatal failure inside a helper only leaves that helper; this wrapper also stops the test,
  // before it reads stores that were not filled.
  ASSERT_NO_FATAL_FAILURE(Establish(ParseJson(kReady), ParseJson(kSupplemental)));
  EXPECT_TRUE(TakeNotes().empty());  // READY and its supplement report nothing
  EXPECT_EQ(users_->GetCurrentUser().Username(), "me");
  EXPECT_TRUE(users_->IsBlocked(13));
  std::vector<std::string> seen;
  for (const RelationshipHandle& r : users_->GetRelationships()) {
    seen.push_back(std::to_string(r.Id()) + ":" + std::to_string(r.Type()) + "/" +
                   std::to_string(r.GameRelationshipType()));
  }
  EXPECT_THAT(seen, UnorderedElementsAre("11:1/0", "12:1/1", "13:2/0", "14:0/1"));
  const UserHandle ann = users_->GetUser(11).value();
  EXPECT_EQ(ann.Status(), StatusType::Online);
  EXPECT_EQ(ann.GameActivity()->name, "Ours");
  EXPECT_EQ(users_->GetUser(14).value().Status(), StatusType::Dnd);
  // The current user's presence is the own presence, not the one the supplement named.
  EXPECT_EQ(users_->GetCurrentUser().Status(), StatusType::Online);
  EXPECT_EQ(guilds_->GetChannel(100).value().Name(), "Ann");
}

// User 15 is new, so only its relationship is reported, and its move from type 3 to 1 reports
// created again. The presence of 12 also renames bob to robert, which gives two notes, user first.
// The dnd for 10 leaves no note and no change of status.
TEST_F(GatewayStoresTest, EventsThroughTheGatewayReportInOrder) {
  ASSERT_NO_FATAL_FAILURE(Establish(ParseJson(kReady), ParseJson(kSupplemental)));
  Dispatch("RELATIONSHIP_ADD", R"({"id":"15","type":3,"user":{"id":"15","username":"new"}})");
  Dispatch("RELATIONSHIP_ADD", R"({"id":"11","type":1,"user":{"id":"11","username":"anna"}})");
  Dispatch("RELATIONSHIP_UPDATE", R"({"id":"15","type":1})");
  Dispatch("RELATIONSHIP_REMOVE", R"({"id":"12"})");
  Dispatch("GAME_RELATIONSHIP_REMOVE", R"({"id":"14"})");
  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"12","username":"robert"},"status":"idle"})");
  Dispatch("PRESENCE_UPDATE", R"({"user":{"id":"10"},"status":"dnd"})");
  Dispatch("USER_UPDATE", R"({"id":"10","username":"me2"})");
  EXPECT_THAT(TakeNotes(), ElementsAre("created 15 discord", "user 11", "created 11 discord",
                                       "created 15 discord", "deleted 12 discord",
                                       "deleted 14 game", "user 12", "presence 12", "user 10"));
  EXPECT_EQ(users_->GetCurrentUser().Status(), StatusType::Online);
  EXPECT_EQ(users_->GetCurrentUser().Username(), "me2");
}

// Handles read on another thread while the loop thread rewrites the same records: every read
// takes the store's lock, so no read sees a text being replaced.
TEST_F(GatewayStoresTest, HandlesReadWhileTheLoopChangesTheRecords) {
  ASSERT_NO_FATAL_FAILURE(Establish(ParseJson(kReady), ParseJson(kSupplemental)));
  const UserHandle ann = users_->GetUser(11).value();
  const ChannelHandle dm = guilds_->GetChannel(100).value();
  // Only the reader adds to this, and the test reads it after the join, so it needs no atomic.
  // Like the handles, it is declared before the thread and so outlives it.
  size_t reads = 0;
  // Stopped and joined however the test ends, also after a failed assertion.
  std::jthread reader([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      reads += ann.DisplayName().size() + ann.Username().size() +
               static_cast<size_t>(ann.Status()) + ann.AvatarUrl({}, {}).size() +
               static_cast<size_t>(ann.Relationship().Type()) + dm.Name().size();
    }
  });
  // A global name cleared and set again frees and allocates its text each time.
  ASSERT_TRUE(fake_.act([](discord_fake::GatewayConnection& c) {
    // The names have 24 to 63 characters, too long for the inline buffer of common string
    // implementations, so the changes reach the heap. Even rounds set the global name and odd
    // rounds clear it.
    for (int i = 0; i < 2000; ++i) {
      const std::string name = "ann-" + std::string(static_cast<size_t>(20 + i % 40), 'x');
      c.dispatch("USER_UPDATE",
                 ParseJson(R"({"id":"11","username":")" + name + R"(","global_name":)" +
                           (i % 2 ? "null" : "\"" + name + "\"") + "}"));
      c.dispatch("PRESENCE_UPDATE", ParseJson(std::string(R"({"user_id":"11","status":")") +
                                              (i % 2 ? "idle" : "dnd") + R"(","activities":[]})"));
      c.dispatch("RELATIONSHIP_UPDATE",
                 ParseJson(i % 2 ? R"({"id":"11","type":1})" : R"({"id":"11","type":3})"));
    }
  }));
  Sync();
  reader.request_stop();
  reader.join();
  EXPECT_GT(reads, 0u);
  // The last round, 1999, is odd: the global name is null, so the display name falls back to the
  // username with 20 + 39 = 59 x's, and the status is idle.
  EXPECT_EQ(ann.DisplayName(), "ann-" + std::string(20 + 1999 % 40, 'x'));
  EXPECT_EQ(ann.Status(), StatusType::Idle);
}

}  // namespace
}  // namespace discord::state
