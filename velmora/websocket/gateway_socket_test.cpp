#include "websocket/gateway_socket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "discord_fake/discord_fake.h"
#include "discord_fake/manual_clock.h"
#include "discord_fake/ready_payloads.h"
#include "velmora_fakes/client_harness.h"
#include "velmora_fakes/scripted_server.h"
#include "velmora_fakes/websocket_frames.h"
#include "websocket/client_identity.h"
#include "websocket/json_utils.h"
#include "websocket/service_addresses.h"
#include "websocket/state/users.h"
#include "websocket/token_redaction.h"
#include "websocket/websocket_client_websocketpp.h"

namespace discord {
namespace {

using namespace std::chrono_literals;
using discord_fake::GatewayConnection;
using discord_fake::kPatience;
using discord_fake::ReceivedFrame;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kToken = "token-abc.DEF_123";
constexpr const char* kQuery = "/?v=9&encoding=json";

// A store that notes every event it receives as "<module>:<event>".
class RecordingModule final : public GatewayModule {
 public:
  RecordingModule(std::string name, std::vector<std::string>* log, std::vector<std::string> events)
      : name_(std::move(name)), log_(log), events_(std::move(events)) {}

  GatewayEventHandlers GetGatewayEventHandlers() override {
    GatewayEventHandlers handlers;
    for (const std::string& event : events_) {
      handlers.emplace_back(
          event, [this, event](const Json::Value&) { log_->push_back(name_ + ":" + event); });
    }
    return handlers;
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  std::vector<std::string> events_;
};

Json::Value Parse(const std::string& text) { return ParseJson(text); }

// One gateway socket on a client loop with a manual clock, against one Discord fake.
class GatewaySocketTest : public ::testing::Test {
 protected:
  GatewaySocketTest() {
    SetServiceAddresses(fake_.addresses());
    harness_.run([&] {
      clock_ = std::make_shared<discord_fake::ManualClock>();
      socket_ = std::make_shared<GatewaySocket>(harness_.loop(), nullptr, clock_);
      socket_->Init();
      socket_->SetConnectedCallback([this] { Report("connected"); });
      socket_->SetReadyCallback([this] { Report("ready"); });
      socket_->SetReconnectingCallback([this] { Report("reconnecting"); });
      socket_->SetCloseCallback([this](uint16_t code) { Report("close " + std::to_string(code)); });
      socket_->SetTokenUpdatedCallback([this](std::string token) { Report("token " + token); });
    });
  }

  ~GatewaySocketTest() override {
    harness_.run([&] { socket_.reset(); });
    ResetServiceAddresses();
  }

  void Report(const std::string& what) {
    std::lock_guard lock(mutex_);
    reports_.push_back(what);
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // Waits until `what` has been reported `count` times in all. A report seen earlier in the
  // test counts: to wait for a repeat, ask for the higher count.
  bool WaitForReport(const std::string& what, std::chrono::milliseconds limit = kPatience,
                     size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const std::vector<std::string> reports = Reports();
      if (static_cast<size_t>(std::count(reports.begin(), reports.end(), what)) >= count) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  bool WaitForRepeatedReport(const std::string& what, size_t count) {
    return WaitForReport(what, kPatience, count);
  }
  // Waits until a reconnect or heartbeat timer runs; its wait, or -1.
  int64_t WaitForTimer() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int64_t wait = NextTimer();
    while (wait < 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      wait = NextTimer();
    }
    return wait;
  }

  void Connect(const std::string& nonce = "") {
    harness_.run(
        [&] { socket_->Connect(harness_.client(), fake_.gateway_url() + "/", kToken, nonce); });
  }
  void Advance(uint64_t milliseconds) {
    harness_.run([&] { clock_->advance(milliseconds); });
  }
  // The wait of the reconnect or heartbeat timer due first; -1 when none runs.
  int64_t NextTimer() {
    int64_t wait = -1;
    harness_.run([&] {
      uint64_t due = 0;
      if (clock_->next_due(&due)) wait = static_cast<int64_t>(due - clock_->Now());
    });
    return wait;
  }
  template <typename F>
  auto OnLoop(F read) {
    decltype(read()) value{};
    harness_.run([&] { value = read(); });
    return value;
  }

  std::vector<ReceivedFrame> FramesWithOp(int64_t op) {
    std::vector<ReceivedFrame> found;
    for (const ReceivedFrame& frame : fake_.frames()) {
      if (frame.op() == op) found.push_back(frame);
    }
    return found;
  }
  // Waits until the fake has recorded `count` frames with gateway opcode `op`; the last of them.
  std::optional<ReceivedFrame> WaitForOp(int64_t op, size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (true) {
      const std::vector<ReceivedFrame> found = FramesWithOp(op);
      if (found.size() >= count) return found[count - 1];
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
  }
  // Returns once the socket has handled every frame the fake sent before: the fake asks for a
  // heartbeat (op 1), which the socket answers at once, in order.
  void Sync() {
    // After a fatal failure every further wait would only run to its bound.
    if (HasFatalFailure()) return;
    const size_t before = FramesWithOp(1).size();
    ASSERT_TRUE(fake_.act([](GatewayConnection& c) {
      Json::Value payload;
      payload["op"] = 1;
      payload["d"] = Json::nullValue;
      c.send(payload);
    }));
    ASSERT_TRUE(WaitForOp(1, before + 1));
  }
  // Waits until the client's close frame on gateway connection `connection` arrived; its code.
  std::optional<uint16_t> WaitForCloseOn(int connection) {
    const std::optional<ReceivedFrame> closed =
        fake_.wait_for_frame([connection](const ReceivedFrame& f) {
          return f.opcode == 8 && f.connection == connection;
        });
    if (!closed) return std::nullopt;
    return closed->close_code;
  }
  // The wait before the socket answers the INVALID_SESSION the fake has just sent. The heartbeat
  // tick due now (the first tick of the usual interval comes at once) runs first; the next one
  // lies beyond any such wait.
  int64_t InvalidSessionWait() {
    Sync();
    Advance(0);
    return NextTimer();
  }
  // Connects and waits until the session is ready (identify, READY, READY_SUPPLEMENTAL).
  void Establish(const std::string& nonce = "") {
    Connect(nonce);
    ASSERT_TRUE(WaitForReport("ready"));
  }
  std::vector<std::string> UpgradePaths() {
    std::vector<std::string> paths;
    for (const auto& request : fake_.requests()) {
      if (!request.raw.header("Sec-WebSocket-Key").empty()) paths.push_back(request.path);
    }
    return paths;
  }

  test_support::ScopedTrust trust_;
  discord_fake::DiscordFake fake_;
  velmora_fakes::ClientHarness harness_;
  std::shared_ptr<discord_fake::ManualClock> clock_;
  std::shared_ptr<GatewaySocket> socket_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

std::string ExpectedProperties(const std::string& nonce) {
  Json::Value properties = GetSuperProperties();
  properties["device"] = "console";
  if (!nonce.empty()) properties["nonce"] = nonce;
  std::string text = WriteCompactJson(properties);
  text.pop_back();
  return text;
}

TEST_F(GatewaySocketTest, IdentifiesWithItsExactBytesThenTakesTheSessionFromReady) {
  Establish("nonce-1");
  EXPECT_THAT(UpgradePaths(), ElementsAre(kQuery));
  const std::optional<ReceivedFrame> identify = WaitForOp(2);
  ASSERT_TRUE(identify);
  EXPECT_EQ(identify->text,
            std::string(R"({"d":{"capabilities":69680,"intents":952897536,"properties":)") +
                ExpectedProperties("nonce-1") + R"(,"token":")" + kToken + R"("},"op":2})");
  EXPECT_THAT(Reports(), ElementsAre("connected", std::string("token ") + kToken, "ready"));
  EXPECT_EQ(OnLoop([&] { return socket_->SessionId(); }), "fake-session-1");
  EXPECT_EQ(socket_->ApplicationId(), 1400000000000000000u);
  EXPECT_EQ(OnLoop([&] { return socket_->ResumeUrl(); }),
            "wss://localhost:" + std::to_string(fake_.port()));
  EXPECT_EQ(OnLoop([&] { return socket_->LastSequence(); }), 2);

  // The log line of a sent identify passes the redaction, which hides the token.
  EXPECT_THAT(RedactTokens(identify->text), Not(HasSubstr(kToken)));
  EXPECT_THAT(RedactTokens(identify->text), HasSubstr(R"("token":"***")"));

  // A session that cannot be resumed identifies again, after a wait, without the one-shot nonce.
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.invalid_session(false); }));
  Advance(static_cast<uint64_t>(InvalidSessionWait()));
  const std::optional<ReceivedFrame> again = WaitForOp(2, 2);
  ASSERT_TRUE(again);
  EXPECT_THAT(again->text, HasSubstr(ExpectedProperties("") + ",\"token\""));
}

TEST_F(GatewaySocketTest, ResumesOnTheResumeAddressWithTheNewTokenAndReportsReadyAtResumed) {
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) {
    s.ready["resume_gateway_url"] = "wss://gateway.discord.test/resume/gateway.discord.test";
  });
  Establish();
  harness_.run([&] { socket_->UpdateToken("token-new"); });
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForReport("reconnecting"));
  Advance(1000);
  const std::optional<ReceivedFrame> resume = WaitForOp(6);
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->text,
            R"({"d":{"seq":2,"session_id":"fake-session-1","token":"token-new"},"op":6})");
  EXPECT_THAT(RedactTokens(resume->text), Not(HasSubstr("token-new")));
  ASSERT_TRUE(WaitForRepeatedReport("ready", 2));
  // Only the first occurrence of the short host was replaced.
  EXPECT_THAT(UpgradePaths(),
              ElementsAre(kQuery, std::string("/resume/gateway.discord.test") + kQuery));
  EXPECT_THAT(Reports(), ElementsAre("connected", std::string("token ") + kToken, "ready",
                                     "token token-new", "reconnecting", "connected", "ready"));
}

TEST_F(GatewaySocketTest, HeartbeatsOnTheJitteredFirstTickThenEveryIntervalAndReconnectsOnALapse) {
  constexpr int32_t kInterval = 41250;
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) {
    s.heartbeat_interval = kInterval;
    s.answer_identify = false;
  });
  Connect();
  ASSERT_TRUE(WaitForOp(2));
  std::minstd_rand generator(1);
  const int32_t first = std::uniform_int_distribution<int32_t>(0, kInterval)(generator);
  ASSERT_EQ(NextTimer(), first);
  Advance(static_cast<uint64_t>(first));
  // Before any dispatch the sequence is 0, not null.
  const std::optional<ReceivedFrame> beat = WaitForOp(1);
  ASSERT_TRUE(beat);
  EXPECT_EQ(beat->text, R"({"d":0,"op":1})");

  // A dispatch with "s" 7 (the READY, which starts the session) raises the sequence; an
  // acknowledgement carrying "s" 3 lowers it.
  ASSERT_TRUE(fake_.act(
      [](GatewayConnection& c) { c.dispatch("READY", discord_fake::make_ready({}), 7); }));
  Sync();
  EXPECT_EQ(FramesWithOp(1).back().text, R"({"d":7,"op":1})");
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.send(Parse(R"({"op":11,"s":3})")); }));
  Sync();
  EXPECT_EQ(FramesWithOp(1).back().text, R"({"d":3,"op":1})");
  EXPECT_EQ(NextTimer(), kInterval);

  // A second HELLO with the same interval chooses the same first tick (and resumes).
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.hello(kInterval); }));
  ASSERT_TRUE(WaitForReport("ready"));
  Sync();
  EXPECT_EQ(NextTimer(), first);
  const size_t sent = FramesWithOp(1).size() + 1;
  Advance(static_cast<uint64_t>(first));
  ASSERT_TRUE(WaitForOp(1, sent));
  fake_.configure_gateway(
      [](discord_fake::GatewaySettings& s) { s.acknowledge_heartbeats = false; });
  // The tick after an acknowledged beat sends; the one after an unanswered beat gives up.
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.heartbeat_ack(); }));
  Sync();
  Advance(kInterval);
  ASSERT_TRUE(WaitForOp(1, sent + 2));
  EXPECT_FALSE(WaitForReport("reconnecting", 50ms));
  Advance(kInterval);
  const std::optional<ReceivedFrame> closed =
      fake_.wait_for_frame([](const ReceivedFrame& f) { return f.opcode == 8; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->close_code, 4000);
  EXPECT_TRUE(WaitForReport("reconnecting"));
  EXPECT_EQ(NextTimer(), 1000);
}

struct WindowCase {
  uint64_t gap;
  int64_t op;
};

class ResumeWindowTest : public GatewaySocketTest,
                         public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ResumeWindowTest, HelloResumesWithinTheWindowAndIdentifiesAfterIt) {
  Establish();
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForReport("reconnecting"));
  Advance(GetParam().gap);
  const std::optional<ReceivedFrame> answer = fake_.wait_for_frame(
      [](const ReceivedFrame& f) { return f.connection == 1 && (f.op() == 2 || f.op() == 6); });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->op(), GetParam().op);
}

INSTANTIATE_TEST_SUITE_P(Edges, ResumeWindowTest,
                         ::testing::Values(WindowCase{150000, 6}, WindowCase{180000, 6},
                                           WindowCase{180001, 2}));

struct RefusalCase {
  bool resumable;
  int64_t answer;
};

class InvalidSessionTest : public GatewaySocketTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

// A refusal is answered, by an identify or by the identify-or-resume rule (a resume within the
// window), only after a random 1 to 5 s.
TEST_P(InvalidSessionTest, IsAnsweredAfterAWaitOfOneToFiveSeconds) {
  Establish();
  Advance(10000);
  const bool resumable = GetParam().resumable;
  ASSERT_TRUE(fake_.act([resumable](GatewayConnection& c) { c.invalid_session(resumable); }));
  const int64_t wait = InvalidSessionWait();
  EXPECT_GE(wait, 1000);
  EXPECT_LE(wait, 5000);
  EXPECT_EQ(FramesWithOp(2).size(), 1u);
  EXPECT_TRUE(FramesWithOp(6).empty());
  Advance(static_cast<uint64_t>(wait) - 1);
  Sync();
  EXPECT_EQ(FramesWithOp(2).size() + FramesWithOp(6).size(), 1u);
  Advance(1);
  ASSERT_TRUE(WaitForOp(GetParam().answer, GetParam().answer == 2 ? 2 : 1));
  EXPECT_EQ(FramesWithOp(2).size() + FramesWithOp(6).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InvalidSessionTest,
                         ::testing::Values(RefusalCase{false, 2}, RefusalCase{true, 6}));

TEST_F(GatewaySocketTest, AServiceThatRefusesEverySessionHearsAHandfulOfIdentifiesAMinute) {
  constexpr uint64_t kMinute = 60000;
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) {
    s.refuse_sessions = true;
    // The first tick comes at once, the next long after the minutes below.
    s.heartbeat_interval = 3600000;
  });
  Connect();
  ASSERT_TRUE(WaitForOp(2));
  // The first refusal is handled at loop time 0, before the first tick is passed: the clock
  // does not race the refusal.
  Sync();
  Advance(100);
  uint64_t elapsed = 100;
  std::vector<uint64_t> identified = {0};  // loop time of each identify, from the first
  std::vector<int64_t> waits;  // from each refusal to its answer, the first less the 100 ms
  while (elapsed < 5 * kMinute) {
    Sync();  // the refusal of the last identify has been handled
    const int64_t wait = NextTimer();
    ASSERT_LT(wait, static_cast<int64_t>(kMinute)) << "the refusal was answered at once";
    waits.push_back(wait);
    Advance(static_cast<uint64_t>(wait));
    elapsed += static_cast<uint64_t>(wait);
    identified.push_back(elapsed);
    ASSERT_TRUE(WaitForOp(2, identified.size()));
  }
  EXPECT_EQ(FramesWithOp(2).size(), identified.size());
  EXPECT_TRUE(FramesWithOp(6).empty());
  // Never two at once: a random 1 to 5 s, then the back-off grows with each refusal to its cap.
  EXPECT_GE(waits.front() + 100, 1000);
  EXPECT_LE(waits.front() + 100, 5000);
  for (size_t i = 4; i < waits.size(); ++i) {
    EXPECT_GE(waits[i], 11000) << i;
    EXPECT_LE(waits[i], 15000) << i;
  }
  std::vector<size_t> perMinute(5);
  for (const uint64_t at : identified) {
    if (at < 5 * kMinute) ++perMinute[at / kMinute];
  }
  EXPECT_LE(perMinute[0], 8u);
  for (size_t minute = 1; minute < perMinute.size(); ++minute) {
    EXPECT_LE(perMinute[minute], 6u) << minute;
  }
  EXPECT_THAT(Reports(), ElementsAre("connected"));
}

TEST_F(GatewaySocketTest, BacksOffUpToTenSecondsAndReportsOneReconnectingPerSeries) {
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) {
    s.ready["resume_gateway_url"] = "wss://gateway.discord.test/resume";
  });
  Establish();
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_upgrades = 5; });
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1000); }));
  // Until the close is handled, the session's heartbeat timer is the one due first.
  ASSERT_TRUE(WaitForReport("reconnecting"));
  std::vector<int64_t> waits;
  // The lost connection and five refused attempts.
  for (int attempt = 0; attempt < 6; ++attempt) {
    waits.push_back(WaitForTimer());
    Advance(static_cast<uint64_t>(waits.back()));
  }
  EXPECT_THAT(waits, ElementsAre(1000, 2000, 4000, 8000, 10000, 10000));
  // The resume host could not be reached, so the session is identified afresh.
  ASSERT_TRUE(WaitForOp(2, 2));
  EXPECT_TRUE(FramesWithOp(6).empty());
  // The first reconnection used the resume address; after a failure, the gateway address.
  const std::vector<std::string> paths = UpgradePaths();
  ASSERT_EQ(paths.size(), 7u);
  EXPECT_EQ(paths[1], std::string("/resume") + kQuery);
  EXPECT_EQ(paths[6], kQuery);
  const std::vector<std::string> first_series = Reports();
  EXPECT_EQ(std::count(first_series.begin(), first_series.end(), "reconnecting"), 1);

  // A session that lived starts the next series afresh.
  ASSERT_TRUE(WaitForRepeatedReport("ready", 2));
  Advance(GatewaySocket::kSessionLivedMilliseconds);
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1006); }));
  ASSERT_TRUE(WaitForRepeatedReport("reconnecting", 2));
  EXPECT_EQ(NextTimer(), 1000);
  const std::vector<std::string> reports = Reports();
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "reconnecting"), 2);
}

struct CloseCase {
  uint16_t code;
  bool ends;
};

class CloseCodeTest : public GatewaySocketTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseCodeTest, ARemoteCloseEndsTheSessionOrReconnects) {
  Establish();
  const uint16_t code = GetParam().code;
  ASSERT_TRUE(fake_.act([code](GatewayConnection& c) { c.close(code); }));
  if (GetParam().ends) {
    ASSERT_TRUE(WaitForReport("close " + std::to_string(code)));
    EXPECT_EQ(NextTimer(), -1);
    EXPECT_FALSE(WaitForReport("reconnecting", 50ms));
  } else {
    ASSERT_TRUE(WaitForReport("reconnecting"));
    EXPECT_EQ(NextTimer(), 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, CloseCodeTest,
                         ::testing::Values(CloseCase{4003, true}, CloseCase{4004, true},
                                           CloseCase{4014, true}, CloseCase{4013, true},
                                           CloseCase{4012, true}, CloseCase{4010, true},
                                           CloseCase{4011, true}, CloseCase{4016, true},
                                           CloseCase{4001, true}, CloseCase{4000, false},
                                           CloseCase{1000, false}, CloseCase{1001, false},
                                           CloseCase{4002, false}));

TEST_F(GatewaySocketTest, CloseWithoutAConnectionReportsAtOnce) {
  harness_.run([&] { socket_->Close(); });
  EXPECT_THAT(Reports(), ElementsAre("close 4016"));
}

TEST_F(GatewaySocketTest, CloseDuringTheReconnectWaitStopsItAndReports4016) {
  Establish();
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.drop(); }));
  ASSERT_TRUE(WaitForReport("reconnecting"));
  harness_.run([&] { socket_->Close(); });
  EXPECT_TRUE(WaitForReport("close 4016"));
  EXPECT_EQ(NextTimer(), -1);
}

TEST_F(GatewaySocketTest, CloseOfAnOpenConnectionSends1000AndReportsThePeersCode) {
  Establish();
  harness_.run([&] { socket_->Close(); });
  const std::optional<ReceivedFrame> closed =
      fake_.wait_for_frame([](const ReceivedFrame& f) { return f.opcode == 8; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->close_code, 1000);
  ASSERT_TRUE(WaitForReport("close 1000"));
  EXPECT_FALSE(WaitForReport("reconnecting", 50ms));
  EXPECT_EQ(NextTimer(), -1);
}

TEST_F(GatewaySocketTest, CloseWhileTheConnectionOpensEndsTheSessionOnceItHasOpened) {
  harness_.run([&] {
    socket_->Connect(harness_.client(), fake_.gateway_url(), kToken, "");
    socket_->Close();
  });
  ASSERT_TRUE(WaitForReport("close 1000"));
  EXPECT_THAT(Reports(), ElementsAre("close 1000"));
  EXPECT_TRUE(FramesWithOp(2).empty());
}

TEST_F(GatewaySocketTest, AFrameOverTheMessageBoundDropsTheConnectionAndReconnects) {
  Establish();
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.send_text(std::string(32000001, ' ')); }));
  ASSERT_TRUE(WaitForReport("reconnecting", 30s));
  Advance(1000);
  EXPECT_TRUE(WaitForOp(6));
}

TEST_F(GatewaySocketTest, ASessionWithoutCloseCallbackEndsQuietly) {
  harness_.run([&] {
    socket_->SetCloseCallback(nullptr);
    socket_->Close();
  });
  EXPECT_TRUE(Reports().empty());
}

class GatewayRoutingTest : public GatewaySocketTest {
 protected:
  GatewayRoutingTest() {
    harness_.run([&] {
      for (const char* module : {"SelfPresence", "Messages", "Users", "Guilds"}) {
        socket_->SetGatewayModule(
            module, std::make_shared<RecordingModule>(
                        module, &log_, std::vector<std::string>{"READY", "PRESENCE_UPDATE"}));
      }
    });
    fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_identify = false; });
  }

  std::vector<std::string> TakeLog() {
    return OnLoop([&] { return std::exchange(log_, {}); });
  }
  void Dispatch(const std::string& name, const Json::Value& data) {
    ASSERT_TRUE(fake_.act([&](GatewayConnection& c) { c.dispatch(name, data); }));
    Sync();
  }

  std::vector<std::string> log_;
};

TEST_F(GatewayRoutingTest, HandlersAreFiledAtEachReadyInModuleOrderBehindTheFeatureFlags) {
  Connect();
  ASSERT_TRUE(WaitForOp(2));
  Dispatch("PRESENCE_UPDATE", Json::objectValue);
  EXPECT_TRUE(TakeLog().empty()) << "no handler before the first READY";

  Json::Value ready = discord_fake::make_ready({});
  ready["feature_flags"] = Parse(R"({
    "disabled_functions": ["SendUserMessage"],
    "disabled_gateway_events": [
      {"module_names": ["Users", "Messages"], "event_names": ["PRESENCE_UPDATE"]},
      {"module_names": ["Users"], "event_names": ["READY"]}
    ]})");
  Dispatch("READY", ready);
  EXPECT_THAT(TakeLog(), ElementsAre("Guilds:READY", "Messages:READY", "SelfPresence:READY"));
  EXPECT_EQ(OnLoop([&] { return socket_->SessionId(); }), "fake-session-1");
  EXPECT_TRUE(socket_->FeatureFlags()->IsFunctionDisabled("SendUserMessage"));
  Dispatch("PRESENCE_UPDATE", Json::objectValue);
  EXPECT_THAT(TakeLog(), ElementsAre("Guilds:PRESENCE_UPDATE", "SelfPresence:PRESENCE_UPDATE"));

  // A READY without flags switches everything on again.
  Dispatch("READY", discord_fake::make_ready({}));
  EXPECT_THAT(TakeLog(),
              ElementsAre("Users:READY", "Guilds:READY", "Messages:READY", "SelfPresence:READY"));
  EXPECT_FALSE(socket_->FeatureFlags()->IsFunctionDisabled("SendUserMessage"));
  Dispatch("PRESENCE_UPDATE", Json::objectValue);
  EXPECT_EQ(TakeLog().size(), 4u);
  EXPECT_TRUE(Reports() == std::vector<std::string>({"connected", std::string("token ") + kToken,
                                                     std::string("token ") + kToken}));
}

TEST_F(GatewayRoutingTest, ATestAcknowledgementFollowsTheHandlersOfItsDispatch) {
  Connect();
  ASSERT_TRUE(WaitForOp(2));
  Dispatch("READY", discord_fake::make_ready({}));
  TakeLog();
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) {
    c.send_text(R"({"op":0,"s":5,"t":"PRESENCE_UPDATE","d":{},"local_tests_ack_id":5})");
    c.send_text(R"({"op":0,"s":6,"t":"PRESENCE_UPDATE","d":{},"local_tests_ack_id":"6"})");
  }));
  Sync();
  EXPECT_EQ(TakeLog().size(), 8u);
  const std::vector<ReceivedFrame> acks = FramesWithOp(9999);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].text, R"({"d":5,"op":9999})");
}

TEST_F(GatewayRoutingTest, HostileFramesAreDroppedAndTheSessionGoesOn) {
  Connect();
  ASSERT_TRUE(WaitForOp(2));
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) {
    // The READYs name their user (one that names none is no session start); the rest of them is
    // of the wrong kind. The first READY starts the session: a frame that cannot be read before
    // that gives the connection up.
    for (const char* frame :
         {R"({"op":"0","t":"READY"})", R"({"op":5,"d":{}})", R"({"op":7,"d":null})", R"({"op":-1})",
          R"({"op":99999999999999999999})", R"({"op":0,"t":17,"d":"text"})",
          R"({"op":0,"t":"PRESENCE_UPDATE","d":"text","s":"9"})",
          R"({"op":0,"t":"READY","d":{"user":{"id":"1"},)"
          R"("application":{"id":12},"session_id":[]}})",
          "not json", "[1,2]", R"({"op":0} trailing)",
          R"({"op":0,"t":"READY","d":{"user":{"id":"1"},)"
          R"("feature_flags":[1],"resume_gateway_url":7}})",
          R"({"op":9,"d":"yes"})", R"({"op":11,"s":1e400})"}) {
      c.send_text(frame);
    }
    c.send_text(std::string(200000, '[') + std::string(200000, ']'));
  }));
  // Two identifies: the first, and the answer (after its wait) to the invalid session read as
  // not resumable. Op 7 is not handled: a service that wants the client elsewhere closes the
  // connection.
  Advance(static_cast<uint64_t>(InvalidSessionWait()));
  ASSERT_TRUE(WaitForOp(2, 2));
  Sync();
  EXPECT_EQ(FramesWithOp(2).size(), 2u);
  EXPECT_EQ(socket_->ApplicationId(), 0u);
  EXPECT_THAT(TakeLog(),
              ElementsAre("Users:READY", "Guilds:READY", "Messages:READY", "SelfPresence:READY",
                          "Users:READY", "Guilds:READY", "Messages:READY", "SelfPresence:READY"));
  EXPECT_EQ(OnLoop([&] { return socket_->LastSequence(); }), 0);
  EXPECT_THAT(Reports(), Not(::testing::Contains("reconnecting")));
}

TEST_F(GatewaySocketTest, AHelloWithoutAUsableIntervalDropsTheConnection) {
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.send_hello = false; });
  Connect();
  ASSERT_TRUE(WaitForReport("connected"));
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.send(Parse(R"({"op":10,"d":{}})")); }));
  const std::optional<ReceivedFrame> closed =
      fake_.wait_for_frame([](const ReceivedFrame& f) { return f.opcode == 8; });
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->close_code, 4000);
  EXPECT_TRUE(FramesWithOp(2).empty());
  EXPECT_TRUE(WaitForReport("reconnecting"));
}

TEST_F(GatewaySocketTest, AWriteAskedForAsTheServiceDropsTheConnectionLeavesTheSessionToResume) {
  Establish();
  // The loop is held while the service sends the frame and drops the connection, so that both
  // wait for it together: the heartbeat the frame asks for is queued to be written after the
  // frame is handled, and by then the end of the stream has shut the connection down.
  bool acted = false;
  harness_.run([&] {
    acted = fake_.act([](GatewayConnection& c) {
      c.send_text(R"({"op":1,"d":null})");
      c.drop();
    });
  });
  ASSERT_TRUE(acted);
  ASSERT_TRUE(WaitForReport("reconnecting"));
  Advance(1000);
  ASSERT_TRUE(WaitForRepeatedReport("ready", 2));
  const std::optional<ReceivedFrame> resume = WaitForOp(6);
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->connection, 1);
}

TEST_F(GatewaySocketTest, AConnectionWithoutHelloIsReplacedWithTheUsualBackOff) {
  constexpr uint64_t kDeadline = GatewaySocket::kHelloDeadlineMilliseconds;
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.send_hello = false; });
  Connect();
  std::vector<int64_t> waits;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(WaitForRepeatedReport("connected", static_cast<size_t>(attempt)));
    ASSERT_EQ(NextTimer(), static_cast<int64_t>(kDeadline));
    Advance(kDeadline);
    EXPECT_EQ(WaitForCloseOn(attempt - 1), 4000);
    ASSERT_TRUE(WaitForRepeatedReport("reconnecting", static_cast<size_t>(attempt)));
    waits.push_back(NextTimer());
    if (attempt == 3) {
      fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.send_hello = true; });
    }
    Advance(static_cast<uint64_t>(waits.back()));
  }
  EXPECT_THAT(waits, ElementsAre(1000, 2000, 4000));
  ASSERT_TRUE(WaitForReport("ready"));
  EXPECT_THAT(Reports(),
              ElementsAre("connected", "reconnecting", "connected", "reconnecting", "connected",
                          "reconnecting", "connected", std::string("token ") + kToken, "ready"));
  // HELLO came in time: no deadline is left running, only the heartbeat.
  Advance(kDeadline);
  EXPECT_EQ(FramesWithOp(2).size(), 1u);
  const std::vector<std::string> reports = Reports();
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "reconnecting"), 3);

  // The session lived, so the next loss begins a series afresh.
  Advance(GatewaySocket::kSessionLivedMilliseconds - kDeadline);
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForRepeatedReport("reconnecting", 4));
  EXPECT_EQ(NextTimer(), 1000);
}

// A resume address that would carry the token in clear text, or anywhere but over wss://, is
// not used: the session resumes on the gateway address.
class InsecureResumeAddressTest : public GatewaySocketTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(InsecureResumeAddressTest, IsIgnoredAndTheGatewayAddressIsUsed) {
  // A gateway in clear text: whatever the client says after HELLO is what an eavesdropper reads.
  std::promise<std::string> overheard;
  std::atomic<bool> told{false};
  velmora_fakes::ScriptedServer plain([&](velmora_fakes::Peer& peer) {
    velmora_fakes::accept_websocket(peer);
    velmora_fakes::write_frame(peer, 1, R"({"op":10,"d":{"heartbeat_interval":41250}})");
    std::optional<velmora_fakes::Frame> frame = velmora_fakes::read_frame(peer);
    if (frame && !told.exchange(true)) overheard.set_value(frame->payload);
  });
  std::future<std::string> heard = overheard.get_future();
  const std::string scheme = GetParam();
  // A plain scheme points at the plain server; https at the fake itself, which would take it.
  const std::string address =
      scheme == "https" ? "https://gateway.discord.test/elsewhere"
                        : scheme + "://127.0.0.1:" + std::to_string(plain.port()) + "/elsewhere";
  fake_.configure_gateway(
      [&](discord_fake::GatewaySettings& s) { s.ready["resume_gateway_url"] = address; });
  Establish();
  EXPECT_EQ(OnLoop([&] { return socket_->ResumeUrl(); }), "");
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForReport("reconnecting"));
  Advance(1000);
  // The resume goes out, to one server or the other.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (FramesWithOp(6).empty() && heard.wait_for(5ms) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
  }
  if (heard.wait_for(0ms) == std::future_status::ready) {
    ADD_FAILURE() << "sent in clear text: " << heard.get();
  }
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_THAT(UpgradePaths(), ElementsAre(kQuery, kQuery));
  ASSERT_TRUE(WaitForRepeatedReport("ready", 2));
  EXPECT_EQ(FramesWithOp(6).at(0).connection, 1);
}

INSTANTIATE_TEST_SUITE_P(Schemes, InsecureResumeAddressTest,
                         ::testing::Values("ws", "http", "https"));

TEST_F(GatewaySocketTest, AReadyWithoutAReadableUserStartsNoSessionAndIsRetriedWithBackOff) {
  std::shared_ptr<state::Users> users;
  harness_.run([&] {
    users = std::make_shared<state::Users>(nullptr, socket_, harness_.loop());
    socket_->SetGatewayModule("Users", users);
  });
  // Each READY in turn: without "user", a user that is no object, ids that read as 0.
  const std::vector<std::string> unreadable = {"", R"("fake-user")", R"({"username":"fake-user"})",
                                               R"({"id":"0","username":"fake-user"})",
                                               R"({"id":"not a number","username":"fake-user"})"};
  std::vector<int64_t> waits;
  for (size_t i = 0; i < unreadable.size(); ++i) {
    SCOPED_TRACE(unreadable[i]);
    fake_.configure_gateway([&](discord_fake::GatewaySettings& s) {
      s.ready = discord_fake::make_ready({});
      if (unreadable[i].empty()) {
        s.ready.removeMember("user");
      } else {
        s.ready["user"] = Parse(unreadable[i]);
      }
    });
    if (i == 0) {
      Connect();
    } else {
      Advance(static_cast<uint64_t>(waits.back()));
    }
    ASSERT_EQ(WaitForCloseOn(static_cast<int>(i)), 4000);
    ASSERT_TRUE(WaitForRepeatedReport("reconnecting", i + 1));
    waits.push_back(NextTimer());
  }
  EXPECT_THAT(waits, ElementsAre(1000, 2000, 4000, 8000, 10000));
  EXPECT_EQ(OnLoop([&] { return users->GetCurrentUserV2().has_value(); }), false);
  EXPECT_EQ(OnLoop([&] { return socket_->SessionId(); }), "");
  EXPECT_THAT(Reports(), Not(::testing::Contains(HasSubstr("token"))));

  // A READY that names its user starts the session, identified afresh.
  fake_.configure_gateway(
      [](discord_fake::GatewaySettings& s) { s.ready = discord_fake::make_ready({}); });
  Advance(static_cast<uint64_t>(waits.back()));
  ASSERT_TRUE(WaitForReport("ready"));
  EXPECT_EQ(OnLoop([&] { return users->GetCurrentUserId(); }),
            discord_fake::ReadyContent{}.user_id);
  EXPECT_EQ(FramesWithOp(2).size(), unreadable.size() + 1);
  EXPECT_TRUE(FramesWithOp(6).empty());
}

// Services whose every session dies as soon as it starts.
struct QuickEnd {
  const char* name;
  std::function<void(discord_fake::GatewaySettings&)> setup;
  // The session dies of a heartbeat lapse, which the clock must reach.
  bool lapses = false;
};

void PrintTo(const QuickEnd& end, std::ostream* out) { *out << end.name; }

class QuickSessionEndTest : public GatewaySocketTest,
                            public ::testing::WithParamInterface<QuickEnd> {};

TEST_P(QuickSessionEndTest, KeepsTheBackOffGrowingUntilASessionLives) {
  fake_.configure_gateway(GetParam().setup);
  Connect();
  std::vector<int64_t> waits;
  for (size_t death = 1; death <= 6; ++death) {
    SCOPED_TRACE(death);
    ASSERT_TRUE(WaitForRepeatedReport("ready", death));
    if (GetParam().lapses) {
      Advance(static_cast<uint64_t>(NextTimer()));  // the first tick sends
      Advance(static_cast<uint64_t>(NextTimer()));  // the next finds it unanswered
    }
    ASSERT_TRUE(WaitForRepeatedReport("reconnecting", death));
    waits.push_back(NextTimer());
    if (death == 6) {
      fake_.configure_gateway([](discord_fake::GatewaySettings& s) {
        s.close_after_start = 0;
        s.reconnect_before_close = false;
        s.heartbeat_interval = 41250;
        s.acknowledge_heartbeats = true;
      });
    }
    Advance(static_cast<uint64_t>(waits.back()));
  }
  EXPECT_THAT(waits, ElementsAre(1000, 2000, 4000, 8000, 10000, 10000));
  ASSERT_TRUE(WaitForRepeatedReport("ready", 7));
  // After the first, the sessions were resumed: RESUMED starts a session as READY does.
  EXPECT_EQ(FramesWithOp(2).size(), 1u);
  EXPECT_EQ(FramesWithOp(6).size(), 6u);

  // A session a moment short of living leaves the back-off where it was; one that lived starts
  // it afresh.
  Advance(GatewaySocket::kSessionLivedMilliseconds - 1);
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForRepeatedReport("reconnecting", 7));
  EXPECT_EQ(NextTimer(), 10000);
  Advance(10000);
  ASSERT_TRUE(WaitForRepeatedReport("ready", 8));
  Advance(GatewaySocket::kSessionLivedMilliseconds);
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForRepeatedReport("reconnecting", 8));
  EXPECT_EQ(NextTimer(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Services, QuickSessionEndTest,
                         ::testing::Values(QuickEnd{"ClosedAtOnce",
                                                    [](discord_fake::GatewaySettings& s) {
                                                      s.close_after_start = 4000;
                                                    }},
                                           QuickEnd{"ReconnectOpThenClosed",
                                                    [](discord_fake::GatewaySettings& s) {
                                                      s.close_after_start = 1000;
                                                      s.reconnect_before_close = true;
                                                    }},
                                           QuickEnd{"OneMillisecondHeartbeatUnanswered",
                                                    [](discord_fake::GatewaySettings& s) {
                                                      s.heartbeat_interval = 1;
                                                      s.acknowledge_heartbeats = false;
                                                    },
                                                    true}),
                         [](const ::testing::TestParamInfo<QuickEnd>& info) {
                           return info.param.name;
                         });

TEST_F(GatewaySocketTest, AHeartbeatIntervalBelowTheFloorIsRaisedToIt) {
  constexpr int64_t kFloor = GatewaySocket::kMinimumHeartbeatIntervalMilliseconds;
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_identify = false; });
  Connect();
  ASSERT_TRUE(WaitForOp(2));
  const struct {
    int64_t announced;
    int64_t period;
  } cases[] = {{1, kFloor}, {kFloor - 1, kFloor}, {kFloor, kFloor}, {kFloor + 1, kFloor + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    const int64_t announced = c.announced;
    ASSERT_TRUE(fake_.act([announced](GatewayConnection& g) { g.hello(announced); }));
    Sync();
    // The first tick is drawn from the raised interval too.
    std::minstd_rand generator(1);
    const int32_t first =
        std::uniform_int_distribution<int32_t>(0, static_cast<int32_t>(c.period))(generator);
    ASSERT_EQ(NextTimer(), first);
    Advance(static_cast<uint64_t>(first));
    EXPECT_EQ(NextTimer(), c.period);
  }
}

// An address that would carry the token in clear text, or anywhere but over wss://, is never
// opened: the session ends at once.
class RefusedGatewayAddressTest : public GatewaySocketTest,
                                  public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedGatewayAddressTest, EndsTheSessionWithNothingSent) {
  velmora_fakes::ScriptedServer plain([](velmora_fakes::Peer&) {});
  const std::string scheme = GetParam();
  // A plain scheme points at the plain server; https at the fake itself, which would take it.
  const std::string address = scheme == "https"
                                  ? "https://localhost:" + std::to_string(fake_.port())
                                  : scheme + "://127.0.0.1:" + std::to_string(plain.port());
  harness_.run([&] { socket_->Connect(harness_.client(), address, kToken, ""); });
  EXPECT_THAT(Reports(), ElementsAre("close 1015"));
  EXPECT_EQ(NextTimer(), -1);
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_EQ(fake_.gateway_connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(Schemes, RefusedGatewayAddressTest,
                         ::testing::Values("ws", "http", "https"));

TEST_F(GatewaySocketTest, AnUnansweredIdentifyIsGivenUpAtTheDeadlineAndRetriedWithBackOff) {
  constexpr uint64_t kDeadline = GatewaySocket::kSessionStartDeadlineMilliseconds;
  // Heartbeats are answered: only the session never starts.
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_identify = false; });
  Connect();
  std::vector<int64_t> waits;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(WaitForOp(2, static_cast<size_t>(attempt)));
    Sync();
    Advance(kDeadline - 1);
    Sync();
    EXPECT_EQ(fake_.gateway_connections(), attempt);
    EXPECT_FALSE(WaitForReport("reconnecting", 50ms, static_cast<size_t>(attempt)));
    Advance(1);
    EXPECT_EQ(WaitForCloseOn(attempt - 1), 4000);
    ASSERT_TRUE(WaitForRepeatedReport("reconnecting", static_cast<size_t>(attempt)));
    waits.push_back(NextTimer());
    if (attempt == 3) {
      fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_identify = true; });
    }
    Advance(static_cast<uint64_t>(waits.back()));
  }
  EXPECT_THAT(waits, ElementsAre(1000, 2000, 4000));
  ASSERT_TRUE(WaitForReport("ready"));
  // The session started: no deadline is left running.
  Advance(kDeadline);
  Sync();
  EXPECT_EQ(fake_.gateway_connections(), 4);
}

TEST_F(GatewaySocketTest, AnUnansweredResumeIsGivenUpAndTheNextAttemptIdentifies) {
  Establish();
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_resume = false; });
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForReport("reconnecting"));
  Advance(1000);
  ASSERT_TRUE(WaitForOp(6));
  Sync();
  Advance(GatewaySocket::kSessionStartDeadlineMilliseconds);
  EXPECT_EQ(WaitForCloseOn(1), 4000);
  ASSERT_TRUE(WaitForRepeatedReport("reconnecting", 2));
  Advance(static_cast<uint64_t>(NextTimer()));
  ASSERT_TRUE(WaitForRepeatedReport("ready", 2));
  EXPECT_EQ(FramesWithOp(2).size(), 2u);
  EXPECT_EQ(FramesWithOp(6).size(), 1u);
}

// Frames the service might send for a READY: whatever the client cannot read, it does not wait
// on. Each is sent on a connection of its own, in turn.
TEST_F(GatewaySocketTest, AnUnreadableFrameBeforeTheSessionStartsGivesTheConnectionUpAtOnce) {
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_identify = false; });
  const std::vector<std::string> unreadable = {
      R"({"op":0,"s":1,"t":"READY","d":{"user":{"id":"1000")",
      R"({"op":0,"s":1,"t":"READY","d":)" + std::string(100000, '[') + std::string(100000, ']') +
          "}",
      R"({"op":0,"s":1,"t":"READY","d":{"user":{"id":"1000"}}} and more)",
  };
  Connect();
  std::vector<int64_t> waits;
  for (size_t i = 0; i < unreadable.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(WaitForOp(2, i + 1));
    const std::string& frame = unreadable[i];
    ASSERT_TRUE(fake_.act([&frame](GatewayConnection& c) { c.send_text(frame); }));
    EXPECT_EQ(WaitForCloseOn(static_cast<int>(i)), 4000);
    ASSERT_TRUE(WaitForRepeatedReport("reconnecting", i + 1));
    waits.push_back(NextTimer());
    Advance(static_cast<uint64_t>(waits.back()));
  }
  EXPECT_THAT(waits, ElementsAre(1000, 2000, 4000));
  EXPECT_THAT(Reports(), Not(::testing::Contains("ready")));
}

// jsoncpp alone refuses the whole READY for one friend whose name holds a lone surrogate.
TEST_F(GatewaySocketTest, AFriendNamedWithALoneSurrogateDoesNotKeepTheSessionFromStarting) {
  std::shared_ptr<state::Users> users;
  harness_.run([&] {
    users = std::make_shared<state::Users>(nullptr, socket_, harness_.loop());
    socket_->SetGatewayModule("Users", users);
  });
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_identify = false; });
  Connect();
  ASSERT_TRUE(WaitForOp(2));
  Json::Value ready = discord_fake::make_ready({});
  for (Json::Value& user : ready["users"]) {
    if (user["username"] == "friend-0") user["global_name"] = "@lone@";
  }
  std::string frame = R"({"d":)" + WriteCompactJson(ready) + R"(,"op":0,"s":1,"t":"READY"})";
  frame.replace(frame.find("@lone@"), 6, R"(\ud800 \udfff)");
  ASSERT_TRUE(fake_.act([&frame](GatewayConnection& c) {
    c.send_text(frame);
    c.dispatch("READY_SUPPLEMENTAL", discord_fake::make_ready_supplemental({}), 2);
  }));
  ASSERT_TRUE(WaitForReport("ready"));
  const std::optional<std::string> name = OnLoop([&] {
    const std::optional<UserHandle> user = users->GetUser(discord_fake::friend_id(0));
    return user ? user->GlobalName() : std::nullopt;
  });
  EXPECT_EQ(name, "\xef\xbf\xbd \xef\xbf\xbd");
}

struct UnaskedResume {
  const char* name;
  bool sessionReady;  // the RESUMED comes on a session already started by READY
};

void PrintTo(const UnaskedResume& c, std::ostream* out) { *out << c.name; }

class UnaskedResumedTest : public GatewaySocketTest,
                           public ::testing::WithParamInterface<UnaskedResume> {};

// Nothing was resumed: a client that became ready here would be ready as nobody.
TEST_P(UnaskedResumedTest, IsAFailedStartAndTheConnectionIsGivenUp) {
  if (GetParam().sessionReady) {
    Establish();
  } else {
    fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.answer_identify = false; });
    Connect();
    ASSERT_TRUE(WaitForOp(2));
  }
  const size_t ready = GetParam().sessionReady ? 1 : 0;
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.dispatch("RESUMED", Json::nullValue); }));
  EXPECT_EQ(WaitForCloseOn(0), 4000);
  ASSERT_TRUE(WaitForReport("reconnecting"));
  const std::vector<std::string> reports = Reports();
  EXPECT_EQ(static_cast<size_t>(std::count(reports.begin(), reports.end(), "ready")), ready);
}

INSTANTIATE_TEST_SUITE_P(Sessions, UnaskedResumedTest,
                         ::testing::Values(UnaskedResume{"AnswersAnIdentify", false},
                                           UnaskedResume{"OnAReadySession", true}),
                         [](const ::testing::TestParamInfo<UnaskedResume>& info) {
                           return info.param.name;
                         });

class RefusedReadySessionTest : public GatewaySocketTest,
                                public ::testing::WithParamInterface<bool> {};

// The client hears at once that its session is gone, every time it is refused after being ready,
// and hears once per refusal, not per answer it waits to give.
TEST_P(RefusedReadySessionTest, ReportsReconnectingBeforeTheRefusalIsAnswered) {
  const bool resumable = GetParam();
  Establish();
  for (size_t refusal = 1; refusal <= 2; ++refusal) {
    SCOPED_TRACE(refusal);
    const size_t answers = FramesWithOp(2).size() + FramesWithOp(6).size();
    ASSERT_TRUE(fake_.act([resumable](GatewayConnection& c) { c.invalid_session(resumable); }));
    ASSERT_TRUE(WaitForRepeatedReport("reconnecting", refusal));
    EXPECT_EQ(FramesWithOp(2).size() + FramesWithOp(6).size(), answers);
    if (refusal == 2) {
      // The answer is refused too, which is nothing new to the client.
      fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_sessions = true; });
      Advance(static_cast<uint64_t>(InvalidSessionWait()));
      ASSERT_TRUE(WaitForOp(resumable ? 6 : 2, resumable ? 2 : 3));
      const int64_t wait = InvalidSessionWait();
      fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_sessions = false; });
      Advance(static_cast<uint64_t>(wait));
    } else {
      Advance(static_cast<uint64_t>(InvalidSessionWait()));
    }
    ASSERT_TRUE(WaitForRepeatedReport("ready", refusal + 1));
  }
  const std::vector<std::string> reports = Reports();
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "reconnecting"), 2);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "connected"), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedReadySessionTest, ::testing::Bool());

// A resume address that cannot be reached: the next attempt identifies on the gateway address.
struct UnreachableResume {
  const char* name;
  // The resume address; `silent` is a WebSocket server that never says HELLO.
  std::function<std::string(const discord_fake::DiscordFake& fake)> address;
  bool silent = false;
};

void PrintTo(const UnreachableResume& c, std::ostream* out) { *out << c.name; }

class UnreachableResumeAddressTest : public GatewaySocketTest,
                                     public ::testing::WithParamInterface<UnreachableResume> {};

TEST_P(UnreachableResumeAddressTest, FallsBackToTheGatewayAddressAndIdentifies) {
  const std::string address = GetParam().address(fake_);
  fake_.configure_gateway(
      [&](discord_fake::GatewaySettings& s) { s.ready["resume_gateway_url"] = address; });
  Establish();
  if (GetParam().silent) {
    fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.send_hello = false; });
  }
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(WaitForReport("reconnecting"));
  Advance(1000);
  if (GetParam().silent) {
    ASSERT_TRUE(WaitForRepeatedReport("connected", 2));
    fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.send_hello = true; });
    Advance(GatewaySocket::kHelloDeadlineMilliseconds);
  }
  Advance(static_cast<uint64_t>(WaitForTimer()));
  ASSERT_TRUE(WaitForRepeatedReport("ready", 2));
  EXPECT_EQ(FramesWithOp(2).size(), 2u);
  EXPECT_TRUE(FramesWithOp(6).empty());
  EXPECT_EQ(UpgradePaths().back(), kQuery);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, UnreachableResumeAddressTest,
    ::testing::Values(UnreachableResume{"Refused",
                                        [](const discord_fake::DiscordFake&) {
                                          return "wss://127.0.0.1:" +
                                                 std::to_string(velmora_fakes::closed_port());
                                        }},
                      UnreachableResume{"SilentAfterOpening",
                                        [](const discord_fake::DiscordFake& fake) {
                                          return fake.gateway_url() + "/resume";
                                        },
                                        true}),
    [](const ::testing::TestParamInfo<UnreachableResume>& info) { return info.param.name; });

TEST_F(GatewaySocketTest, AOneMillisecondIntervalBeatsAtMostEveryFiveSeconds) {
  constexpr uint64_t kMinute = 60000;
  fake_.configure_gateway([](discord_fake::GatewaySettings& s) { s.heartbeat_interval = 1; });
  Establish();
  uint64_t elapsed = 0;
  size_t ticks = 0;
  while (true) {
    // The acknowledgement of the last beat comes before the fake's request of the second.
    Sync();
    Sync();
    const int64_t wait = NextTimer();
    ASSERT_GE(wait, 0);
    if (elapsed + static_cast<uint64_t>(wait) > kMinute) break;
    Advance(static_cast<uint64_t>(wait));
    elapsed += static_cast<uint64_t>(wait);
    ++ticks;
  }
  // The first tick comes at once, then one every five seconds at the most.
  EXPECT_LE(ticks, 13u);
  EXPECT_GE(ticks, 2u);
  EXPECT_FALSE(WaitForReport("reconnecting", 50ms));
}

TEST(GatewaySocketUrlTest, TrailingSlashesAreAllRemoved) {
  velmora_fakes::ClientHarness harness;
  harness.run([&] {
    for (const std::string url :
         {"wss://gateway.example", "wss://gateway.example/", "wss://gateway.example///"}) {
      auto socket = std::make_shared<GatewaySocket>(harness.loop(), nullptr,
                                                    std::make_shared<discord_fake::ManualClock>());
      socket->Connect(nullptr, url, "", "");
      EXPECT_EQ(socket->ConnectionUrl(), "wss://gateway.example/?v=9&encoding=json");
    }
  });
}

// Over the real transport: how a connection that breaks or hangs ends.
TEST_F(GatewaySocketTest, AResetOfTheLiveConnectionIsNoticedAtOnceAndTheSessionResumes) {
  Connect();
  ASSERT_TRUE(WaitForReport("ready"));
  ASSERT_TRUE(fake_.act([](GatewayConnection& c) { c.reset(); }));
  ASSERT_TRUE(WaitForReport("reconnecting", 10s)) << "the reset went unnoticed";
  Advance(GatewaySocket::kFirstReconnectDelayMilliseconds);
  const std::optional<ReceivedFrame> resume = WaitForOp(6);
  ASSERT_TRUE(resume);
  EXPECT_EQ(resume->connection, 1);
  EXPECT_TRUE(WaitForRepeatedReport("ready", 2));
}

// A sign-out while the connect hangs on an address that never answers: the session ends in the
// next task, with the close it asked for, and no attempt is left behind.
TEST_F(GatewaySocketTest, CloseDuringAConnectThatHangsEndsTheSessionAtOnce) {
  velmora_fakes::UnansweringPort unanswering;
  ASSERT_TRUE(unanswering.ready());
  harness_.run([&] {
    socket_->Connect(harness_.client(), "wss://" + unanswering.authority() + "/", kToken, "");
    socket_->Close();
  });
  harness_.run([] {});
  EXPECT_THAT(Reports(), ElementsAre("close 1000"));
  harness_.run([&] {
    uint64_t due = 0;
    EXPECT_FALSE(clock_->next_due(&due));
  });
}

}  // namespace
}  // namespace discord
