// The connection state the bridge reports from the library's status reports, followed on a clock
// the test moves by hand: a session lost for longer than the grace reads as being restored, a
// quick reconnect goes unseen, and a connection that ends with an error reads as failed.
#include "bridge/bridge_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/testing/fake_velmora.h"

namespace bridge {
namespace {

using namespace std::chrono_literals;
using Status = velmorapp::Client::Status;
using Error = velmorapp::Client::Error;
using Events = std::vector<std::pair<int, std::string>>;

const std::pair<int, std::string> kConnected{1, R"({"state":"connected"})"};
const std::pair<int, std::string> kRestoring{1, R"({"state":"refreshing"})"};

// A core with no library client (its cache refreshes do nothing) on a clock of the test's own.
class LostSessionTest : public ::testing::Test {
 protected:
  LostSessionTest() : core_(1, &LostSessionTest::record, this) {
    core_.now = [this] { return now_; };
  }

  static void record(void* context, int32_t kind, const uint8_t* json, size_t len) {
    static_cast<LostSessionTest*>(context)->events_.emplace_back(
        kind, std::string(reinterpret_cast<const char*>(json), len));
  }
  // What the worker does with a batch of one library report.
  void report(Status status, Error error = Error::None, std::int32_t detail = 0) {
    core_.texts_rebuilt_in_batch = false;
    on_status_changed(core_, status, error, detail);
    follow_lost_session(core_);
  }
  // Time passes with the worker going round, as it does every few milliseconds.
  void pass(std::chrono::milliseconds span) {
    for (const auto end = now_ + span; now_ < end;) {
      now_ = std::min(now_ + 100ms, end);
      follow_lost_session(core_);
    }
  }
  void connected() {
    report(Status::Ready);
    events_.clear();
  }

  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
  Events events_;
  BridgeCore core_;
};

TEST_F(LostSessionTest, AQuickReconnectIsNotSeen) {
  connected();
  report(Status::Reconnecting);
  pass(kSessionGrace - 100ms);
  report(Status::Connected);
  report(Status::Ready);
  pass(kSessionGrace * 2);
  EXPECT_EQ(events_, Events{});
  EXPECT_EQ(core_.state, BridgeState::Connected);
}

TEST_F(LostSessionTest, ASessionLostPastTheGraceIsRestoredUntilANewSessionHolds) {
  connected();
  // The service accepts the connection but never starts a session: the grace counts from the
  // loss, not from the library's last report.
  report(Status::Reconnecting);
  pass(3s);
  report(Status::Connected);
  pass(1s);
  report(Status::Reconnecting);
  pass(kSessionGrace - 4s - 100ms);
  EXPECT_EQ(events_, Events{});
  pass(100ms);
  EXPECT_EQ(events_, Events{kRestoring});
  EXPECT_EQ(core_.state, BridgeState::Refreshing);

  // Reported once however long the library goes on trying.
  for (int attempt = 0; attempt < 5; ++attempt) {
    report(Status::Connected);
    report(Status::Reconnecting);
    pass(10s);
  }
  EXPECT_EQ(events_, Events{kRestoring});

  report(Status::Connected);
  report(Status::Ready);
  pass(kSessionGrace);
  EXPECT_EQ(events_, (Events{kRestoring, kConnected}));
  EXPECT_EQ(core_.state, BridgeState::Connected);

  // A later loss has a grace of its own.
  events_.clear();
  report(Status::Reconnecting);
  pass(kSessionGrace - 100ms);
  EXPECT_EQ(events_, Events{});
  pass(100ms);
  EXPECT_EQ(events_, Events{kRestoring});
}

// The user is promised to see a lost session within a few seconds, and a new one as soon as it
// has held as long.
TEST_F(LostSessionTest, BothGracesLastFiveSeconds) {
  connected();
  report(Status::Reconnecting);
  pass(4900ms);
  EXPECT_EQ(events_, Events{});
  pass(200ms);
  EXPECT_EQ(events_, Events{kRestoring});

  report(Status::Ready);
  pass(4900ms);
  EXPECT_EQ(events_, Events{kRestoring});
  pass(200ms);
  EXPECT_EQ(events_, (Events{kRestoring, kConnected}));
}

TEST_F(LostSessionTest, ASessionThatDiesYoungIsNotARestoredConnection) {
  connected();
  report(Status::Reconnecting);
  pass(kSessionGrace);
  ASSERT_EQ(events_, Events{kRestoring});

  // The service ends every session right after it starts, and the library backs off between
  // attempts: the state stays still, and sends stay refused.
  for (int attempt = 0; attempt < 5; ++attempt) {
    report(Status::Connected);
    report(Status::Ready);
    pass(kSessionGrace - 100ms);
    report(Status::Reconnecting);
    pass(9s);
    EXPECT_EQ(core_.state, BridgeState::Refreshing) << attempt;
  }
  EXPECT_EQ(events_, Events{kRestoring});

  // A session that holds is a recovery, shown without anything asked.
  report(Status::Connected);
  report(Status::Ready);
  pass(kSessionGrace);
  EXPECT_EQ(events_, (Events{kRestoring, kConnected}));

  // A sign-out while a new session is on trial is not undone when the trial ends.
  events_.clear();
  report(Status::Reconnecting);
  pass(kSessionGrace);
  report(Status::Ready);
  set_state(core_, BridgeState::Disconnected);
  pass(kSessionGrace * 2);
  EXPECT_EQ(events_, (Events{kRestoring, {1, R"({"state":"disconnected"})"}}));
}

TEST_F(LostSessionTest, OnlyASessionStillShownAsConnectedIsRestored) {
  // Signed out while the library was reconnecting: the disconnect's state stands.
  connected();
  report(Status::Reconnecting);
  set_state(core_, BridgeState::Disconnected);
  pass(kSessionGrace * 2);
  EXPECT_EQ(events_, (Events{{1, R"({"state":"disconnected"})"}}));

  // A sign-in whose gateway never starts a session stays a sign-in under way.
  events_.clear();
  set_state(core_, BridgeState::Authorizing);
  report(Status::Connecting);
  report(Status::Connected);
  pass(kSessionGrace * 2);
  EXPECT_EQ(events_, (Events{{1, R"({"state":"authorizing"})"}}));
}

TEST_F(LostSessionTest, AConnectionThatEndsWithAnErrorReadsAsFailed) {
  const struct {
    Status status;
    Error error;
    std::int32_t detail;
    std::pair<int, std::string> event;
  } cases[] = {
      // The gateway could not be looked up (a "GET /gateway" that failed or never answered).
      {Status::Disconnected,
       Error::ConnectionFailed,
       0,
       {1, R"({"state":"error","detail":"Discord could not be reached"})"}},
      {Status::Disconnected,
       Error::UnexpectedClose,
       4004,
       {1, R"({"state":"error","detail":"Discord connection error 4004"})"}},
      {Status::Disconnected,
       Error::ConnectionCanceled,
       0,
       {1, R"({"state":"error","detail":"Discord connection error 0"})"}},
      {Status::Reconnecting,
       Error::UnexpectedClose,
       4000,
       {1, R"({"state":"error","detail":"Discord connection error 4000"})"}},
      // A disconnect the user asked for, or a close with 1000.
      {Status::Disconnected, Error::None, 0, {1, R"({"state":"disconnected"})"}},
  };
  for (const auto& c : cases) {
    connected();
    core_.friends_json = R"([{"user":{}}])";
    report(c.status, c.error, c.detail);
    EXPECT_EQ(events_, Events{c.event}) << static_cast<int>(c.error);
    if (c.status == Status::Disconnected) {
      EXPECT_EQ(core_.friends_json, "[]");
    }
    // A session that ended is not restored afterwards.
    events_.clear();
    pass(kSessionGrace * 2);
    EXPECT_EQ(events_, Events{});
  }
}

// The same, over the library stand-in, which knows the signed-in user while a session is up.
class SignedInUserTest : public LostSessionTest {
 protected:
  SignedInUserTest() {
    velmora_fake::set_users({{1, "me", "Me", "", 0}});
    velmora_fake::set_current_user(1);
    core_.client = std::make_shared<velmorapp::Client>();
  }
  ~SignedInUserTest() override {
    core_.client.reset();
    velmora_fake::reset();
  }
  std::string user_text() {
    std::lock_guard lock(core_.cache_mutex);
    return core_.current_user_json;
  }
};

TEST_F(SignedInUserTest, TheUserStaysShownForAsLongAsTheStateSaysConnected) {
  connected();
  const std::string me = user_text();
  ASSERT_NE(me, "null");

  // Between two sessions the library knows no current user, and a friends report comes in.
  velmora_fake::set_current_user(std::nullopt);
  report(Status::Reconnecting);
  refresh_cache(core_);
  EXPECT_EQ(user_text(), me);
  EXPECT_EQ(events_, Events{});

  // Shown as being restored, the session has no user to show until it is back.
  pass(kSessionGrace);
  refresh_cache(core_);
  EXPECT_EQ(user_text(), "null");
  EXPECT_EQ(events_, (Events{kRestoring, {8, R"({"updated":true})"}}));

  velmora_fake::set_current_user(1);
  report(Status::Ready);
  pass(kSessionGrace);
  EXPECT_EQ(user_text(), me);

  // A sign-out empties it whatever the state said before.
  velmora_fake::set_current_user(std::nullopt);
  report(Status::Disconnected);
  EXPECT_EQ(user_text(), "null");
  refresh_cache(core_);
  EXPECT_EQ(user_text(), "null");
}

}  // namespace
}  // namespace bridge
