// The connection state the bridge reports from the library's status reports, followed on a clock
// the test moves by hand: a session lost for longer than the grace reads as being restored, a
// quick reconnect goes unseen, and a connection that ends with an error reads as failed.
#include "bridge/bridge_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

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
  // What the worker does after a batch of library reports.
  void report(Status status, Error error = Error::None, std::int32_t detail = 0) {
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

TEST_F(LostSessionTest, ASessionLostPastTheGraceIsRestoredUntilTheLibraryIsReadyAgain) {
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

}  // namespace
}  // namespace bridge
