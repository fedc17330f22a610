/*
 * Checks through a faked gateway which settings lead to an op 3 frame, what the frame says and
 * when it leaves. The fixture tests dispatch events and compare the recorded frames as whole
 * texts, moving the clock by hand for the rate limit. The last test builds the object alone,
 * without a socket.
 */
#include "websocket/state/self_presence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "websocket/state/gateway_stores_fixture.h"

namespace discord::state {
namespace {

using ::testing::ElementsAre;

constexpr const char* kUser = R"({"id": "10", "username": "me"})";

Json::Value ReadyWithSettings(const char* settings) {
  Json::Value ready = ParseJson(R"({"v": 9, "session_id": "s1", "application": {"id": "500"},
                                    "users": [], "relationships": [], "feature_flags": {}})");
  ready["user"] = ParseJson(kUser);
  ready["user_settings"] = ParseJson(settings);
  return ready;
}

const Json::Value kNoPresences =
    ParseJson(R"({"merged_presences": {"friends": [], "guilds": []}})");

// The expected text lists its keys in alphabetical order because jsoncpp writes object members
// sorted by key.
std::string Announcement(const std::string& status, const std::string& activities = "[]") {
  return R"({"d":{"activities":)" + activities + R"(,"afk":false,"since":"0","status":")" + status +
         R"("},"op":3})";
}

TEST_F(GatewayStoresTest, OwnPresenceIsAnnouncedOnlyWhenItChanges) {
  ASSERT_NO_FATAL_FAILURE(
      Establish(ReadyWithSettings(R"({"status":"online","custom_status":null})"), kNoPresences));
  Sync();
  EXPECT_TRUE(FramesWithOp(3).empty());
  Dispatch("USER_SETTINGS_UPDATE", R"({"status":"online","show_current_game":true})");
  EXPECT_TRUE(FramesWithOp(3).empty());  // no activity is ever set, so nothing to announce
  Dispatch("USER_SETTINGS_UPDATE", R"({"status":"dnd","custom_status":{"text":"busy"}})");
  // Settings without "custom_status" remove "busy", so this frame has no activities.
  Dispatch("USER_SETTINGS_UPDATE", R"({"status":"idle"})");
  // The new text counts as a change, so a frame is sent, but the expiry has passed by then: status
  // idle is kept and the activities are empty.
  Dispatch("USER_SETTINGS_UPDATE",
           R"({"custom_status":{"text":"old","expires_at":"2020-01-01T00:00:00Z"}})");
  Dispatch("USER_SETTINGS_UPDATE", R"({"status":"Online"})");  // unknown words read as online
  EXPECT_THAT(FramesWithOp(3),
              ElementsAre(Announcement("dnd", R"([{"flags":0,"name":"Custom Status",)"
                                              R"("state":"busy","type":4}])"),
                          Announcement("idle"), Announcement("idle"), Announcement("online")));
  EXPECT_FALSE(selfPresence_->OwnPresence()->customStatus);  // expired when announced
  // The Users store shares the record as the current user's presence.
  EXPECT_EQ(users_->GetCurrentUser().Status(), StatusType::Online);
}

TEST_F(GatewayStoresTest, ReadyAnnouncesAndTheSixthChangeWaitsForTheWindow) {
  // The record starts as online, so dnd in READY is a change and takes the first of the five
  // places.
  ASSERT_NO_FATAL_FAILURE(Establish(ReadyWithSettings(R"({"status":"dnd"})"), kNoPresences));
  Sync();
  EXPECT_THAT(FramesWithOp(3), ElementsAre(Announcement("dnd")));
  // Four of these five changes fill the window (1 + 4 = 5); "invisible" is the sixth and waits.
  for (const char* status : {"idle", "online", "dnd", "idle", "invisible"}) {
    Dispatch("USER_SETTINGS_UPDATE", std::string(R"({"status":")") + status + "\"}");
  }
  EXPECT_EQ(FramesWithOp(3).size(), 5u);
  // 19,900 ms is still inside the 20,000 ms window; the 100 ms further down complete it.
  Advance(19900);
  Sync();
  EXPECT_EQ(FramesWithOp(3).size(), 5u);
  harness_.run([&] {
    // The status changes again while the announcement waits; it leaves with the newest one.
    selfPresence_->UpdateSettings(ParseJson(R"({"status":"idle"})"));
  });
  Advance(100);
  Sync();
  const std::vector<std::string> sent = FramesWithOp(3);
  ASSERT_EQ(sent.size(), 7u);
  // Both waiting announcements read the record when they run, so "invisible" is never sent and
  // idle goes out twice: 5 + 2 = 7 frames.
  EXPECT_EQ(sent[5], Announcement("idle"));
  EXPECT_EQ(sent[6], Announcement("idle"));
}

TEST(SelfPresenceTest, WithoutASocketNothingChangesOrLeaves) {
  velmora_fakes::ClientHarness harness;
  harness.run([&] {
    std::shared_ptr<SelfPresence> presence =
        std::make_shared<SelfPresence>(harness.loop(), std::weak_ptr<GatewaySocket>());
    presence->UpdateSettings(ParseJson(R"({"status":"dnd","custom_status":{"text":"x"}})"));
    // Online is the record's initial status, so the dnd above was not applied.
    EXPECT_EQ(presence->OwnPresence()->status, StatusType::Online);
    EXPECT_FALSE(presence->OwnPresence()->customStatus);
  });
}

}  // namespace
}  // namespace discord::state
