// The real bridge over the real library, against the Discord fake: a saved session resumes,
// reaches Ready and fills the caches, direct messages are answered, the session ends with a
// revocation, a refused token refresh is told apart from an unavailable token service, and a
// session the service stops holding reads as being restored until the library has it back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/parvela_discord_bridge.h"
#include "bridge/testing/event_recorder.h"
#include "discord_fake/discord_fake.h"
#include "discord_fake/fake_browser.h"
#include "discord_fake/ready_payloads.h"
#include "support/test_pki.h"
#include "websocket/service_addresses.h"

namespace {

using bridge_testing::Event;
using bridge_testing::take;
using Recorder = bridge_testing::EventRecorder;
constexpr std::uint64_t kApplicationId = 1400000000000000000;

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The position of the first event after position `after` that matches, or -1. Waits in bounded
// rounds for as long as events keep coming and for at most `limit`: an event that the library's
// reconnect back-off delays may come many seconds after the last one.
int wait_after(Recorder& events, int after, const Event& wanted,
               std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto seen = static_cast<std::size_t>(after) + 2;; ++seen) {
    const std::vector<Event> all = events.wait(seen);
    for (auto at = static_cast<std::size_t>(after) + 1; at < all.size(); ++at) {
      if (all[at] == wanted) return static_cast<int>(at);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    if (all.size() < seen) --seen;  // nothing new in this round: wait for the same count again
  }
}

int message_requests(const discord_fake::DiscordFake& fake) {
  const auto requests = fake.requests();
  return static_cast<int>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.method == "POST" && r.route().find("/messages") != std::string::npos;
  }));
}

class BridgeEndToEndTest : public ::testing::Test {
 protected:
  BridgeEndToEndTest() { discord::SetServiceAddresses(fake_.addresses()); }
  ~BridgeEndToEndTest() override {
    parvela_discord_bridge_destroy(bridge_);
    discord::ResetServiceAddresses();
  }
  void SetUp() override {
    bridge_ = parvela_discord_bridge_create(kApplicationId, &Recorder::on_event, &events_);
    ASSERT_NE(bridge_, nullptr);
  }

  test_support::ScopedTrust trust_;  // before the fake and the library start their threads
  discord_fake::DiscordFake fake_;
  Recorder events_;
  ParvelaDiscordBridge* bridge_ = nullptr;
};

TEST_F(BridgeEndToEndTest, ASavedSessionConnectsSendsAndSignsOut) {
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "early", "early-1"));
  EXPECT_GE(
      events_.wait_for({5, R"({"requestId":"early-1","message":"Discord is not connected"})"}), 0);

  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  const int refreshing = events_.wait_for({1, R"({"state":"refreshing"})"});
  const int connected = events_.wait_for({1, R"({"state":"connected"})"});
  const int user = events_.wait_for({8, R"({"updated":true})"});
  const int friends = events_.wait_for({2, R"({"count":3})"});
  ASSERT_GE(refreshing, 0);
  ASSERT_GT(connected, refreshing);
  EXPECT_GT(user, connected);
  EXPECT_GT(friends, connected);
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  const auto refresh = fake_.wait_for_request("POST", "/oauth2/token");
  ASSERT_TRUE(refresh);
  EXPECT_NE(refresh->body.find("refresh_token=saved-refresh"), std::string::npos);
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)).rfind("fake-refresh-", 0), 0u);

  const std::string me = take(parvela_discord_bridge_current_user(bridge_));
  EXPECT_NE(me.find(R"("id":"1000","username":"fake-user")"), std::string::npos) << me;
  const std::string list = take(parvela_discord_bridge_friends(bridge_));
  // The fake's friends: two online, friend 0 idle.
  EXPECT_EQ(occurrences(list, R"("relationshipKind":"discord")"), 3u) << list;
  EXPECT_EQ(occurrences(list, R"("presence":"online")"), 2u) << list;
  EXPECT_EQ(occurrences(list, R"("presence":"idle")"), 1u) << list;
  EXPECT_NE(list.find(R"("id":")" + friend_id + R"(")"), std::string::npos) << list;

  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "hello", "send-1"));
  // A successful result carries no HTTP status.
  EXPECT_GE(events_.wait_for([](const Event& e) {
    return e.first == 4 && e.second.rfind(R"({"requestId":"send-1","messageId":"13)", 0) == 0 &&
           e.second.find(
               R"(","errorType":0,"errorCode":0,"httpStatus":0,"retryable":false,"retryAfterSeconds":0.000000})") !=
               std::string::npos;
  }),
            0)
      << ::testing::PrintToString(events_.events());

  fake_.route("POST", "/users/{}/messages", discord_fake::rate_limited(2.5));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "again", "send-2"));
  EXPECT_GE(events_.wait_for([](const Event& e) {
    return e.first == 6 && e.second.find(R"("requestId":"send-2")") != std::string::npos &&
           e.second.find(R"("httpStatus":429)") != std::string::npos &&
           e.second.find(R"("retryAfterSeconds":2.500000)") != std::string::npos;
  }),
            0);

  fake_.route("POST", "/users/{}/messages",
              discord_fake::json_error(403, 50007, "Cannot send messages to this user"));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "third", "send-3"));
  EXPECT_GE(
      events_.wait_for(
          {5,
           R"({"requestId":"send-3","errorType":2,"errorCode":50007,"httpStatus":403,"retryable":false,"retryAfterSeconds":0.000000,"message":"Cannot send messages to this user"})"}),
      0)
      << ::testing::PrintToString(events_.events());

  // A redirect holding a message is no sent message, and a failure without a JSON body still
  // tells the application why.
  discord_fake::HttpReply moved;
  moved.status = 302;
  moved.body = R"({"id":"1300000000000000777","content":"fourth","channel_id":"1"})";
  fake_.route("POST", "/users/{}/messages", moved);
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "fourth", "send-4"));
  EXPECT_GE(events_.wait_for([](const Event& e) {
    return e.first == 5 && e.second.find(R"("requestId":"send-4")") != std::string::npos &&
           e.second.find(R"("httpStatus":302,"retryable":false,"retryAfterSeconds":0.000000,)"
                         R"("message":"302 Found"})") != std::string::npos;
  }),
            0)
      << ::testing::PrintToString(events_.events());
  fake_.route("POST", "/users/{}/messages",
              discord_fake::HttpReply{500, "<html><body>Oops</body></html>", "text/html", ""});
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "fifth", "send-5"));
  EXPECT_GE(
      events_.wait_for(
          {5,
           R"({"requestId":"send-5","errorType":2,"errorCode":0,"httpStatus":500,"retryable":false,"retryAfterSeconds":0.000000,"message":"500 Internal Server Error"})"}),
      0)
      << ::testing::PrintToString(events_.events());

  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
  EXPECT_EQ(take(parvela_discord_bridge_friends(bridge_)), "[]");
  EXPECT_GE(events_.wait_for({1, R"({"state":"disconnected"})"}), 0);
  const auto revoke = fake_.wait_for_request("POST", "/oauth2/token/revoke");
  ASSERT_TRUE(revoke);
  EXPECT_NE(revoke->body.find("token=fake-access-"), std::string::npos);
}

// A retry-after beyond what a float holds reaches the bridge as an infinite wait, and one of
// years as years; the answer must still be JSON, with the wait the application holds sends for.
TEST_F(BridgeEndToEndTest, ARateLimitBeyondTheLongestWaitIsAnsweredWithIt) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0);
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  int sends = 0;
  for (const double retry_after : {1e308, 1e39, 1e9}) {
    const std::string request = "limited-" + std::to_string(++sends);
    fake_.route("POST", "/users/{}/messages", discord_fake::rate_limited(retry_after));
    ASSERT_TRUE(
        parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "hi", request.c_str()));
    const int at = events_.wait_for([&](const Event& e) {
      return e.first == 6 && e.second.find('"' + request + '"') != std::string::npos;
    });
    ASSERT_GE(at, 0) << ::testing::PrintToString(events_.events());
    const std::string text = events_.events()[static_cast<std::size_t>(at)].second;
    Json::Value parsed;
    std::string errors;
    Json::CharReaderBuilder strict;
    Json::CharReaderBuilder::strictMode(&strict.settings_);
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(strict, stream, &parsed, &errors)) << text << errors;
    EXPECT_NE(text.find(R"("retryAfterSeconds":7200.000000,)"), std::string::npos) << text;
  }
}

// A proxy's 429 page says how long to wait only in its header, in seconds or as a date.
TEST_F(BridgeEndToEndTest, ARateLimitWithOnlyARetryAfterHeaderIsAnsweredWithIt) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0);
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  const std::time_t later = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                                 std::chrono::hours(1));
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&later));
  const struct {
    std::string header;
    double least, most;
  } cases[] = {{"60", 60, 60}, {date, 3500, 3600}};
  int sends = 0;
  for (const auto& c : cases) {
    const std::string request = "header-" + std::to_string(++sends);
    fake_.route("POST", "/users/{}/messages",
                discord_fake::HttpReply{429, "<html><body>Slow down</body></html>", "text/html",
                                        "Retry-After: " + c.header + "\r\n"});
    ASSERT_TRUE(
        parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "hi", request.c_str()));
    const int at = events_.wait_for([&](const Event& e) {
      return e.first == 6 && e.second.find('"' + request + '"') != std::string::npos;
    });
    ASSERT_GE(at, 0) << ::testing::PrintToString(events_.events());
    const std::string text = events_.events()[static_cast<std::size_t>(at)].second;
    Json::Value parsed;
    std::istringstream stream(text);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &parsed, nullptr)) << text;
    EXPECT_GE(parsed["retryAfterSeconds"].asDouble(), c.least) << text;
    EXPECT_LE(parsed["retryAfterSeconds"].asDouble(), c.most) << text;
  }
}

// The service's words may hold bytes that are not UTF-8; the answer reaches the application all
// the same, as valid UTF-8 with U+FFFD in their place.
TEST_F(BridgeEndToEndTest, AnswersWhoseWordsAreNotUtf8ArriveAsValidUtf8) {
  const std::string bad = "Refus\xe9 \xff\xfe (\xc3";
  const std::string shown = "Refus\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD (\xEF\xBF\xBD";
  Json::Value body;
  fake_.route(
      "POST", "/oauth2/token",
      discord_fake::HttpReply{500, R"({"message":")" + bad + R"("})", "application/json", ""});
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  EXPECT_GE(
      events_.wait_for(
          {1,
           R"({"state":"error","detail":"Discord OAuth token request failed with HTTP status 500: )" +
               shown + R"("})"}),
      0)
      << ::testing::PrintToString(events_.events());

  fake_.route("POST", "/oauth2/token", [](const discord_fake::RecordedRequest&) {
    discord_fake::HttpReply reply;
    reply.body = R"({"access_token":"a-1","refresh_token":"r-1","token_type":"Bearer",)"
                 R"("expires_in":604800,"scope":"openid sdk.social_layer"})";
    return reply;
  });
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0);
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  fake_.route("POST", "/users/{}/messages",
              discord_fake::HttpReply{403, R"({"code":50007,"message":")" + bad + R"("})",
                                      "application/json", ""});
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "hi", "refused"));
  EXPECT_GE(
      events_.wait_for(
          {5,
           R"({"requestId":"refused","errorType":2,"errorCode":50007,"httpStatus":403,"retryable":false,"retryAfterSeconds":0.000000,"message":")" +
               shown + R"("})"}),
      0)
      << ::testing::PrintToString(events_.events());
  fake_.route("POST", "/users/{}/messages",
              discord_fake::HttpReply{429, R"({"retry_after":12,"message":")" + bad + R"("})",
                                      "application/json", ""});
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "hi", "limited"));
  EXPECT_GE(
      events_.wait_for(
          {6,
           R"({"requestId":"limited","errorType":2,"errorCode":0,"httpStatus":429,"retryable":false,"retryAfterSeconds":12.000000,"message":")" +
               shown + R"("})"}),
      0)
      << ::testing::PrintToString(events_.events());
}

TEST_F(BridgeEndToEndTest, ARefusedRefreshEndsTheSessionAnUnavailableServiceDoesNot) {
  fake_.route("POST", "/oauth2/token", discord_fake::json_error(503, 0, "Service Unavailable"));
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  EXPECT_GE(events_.wait_for([](const Event& e) {
    return e.first == 1 &&
           e.second.rfind(
               R"({"state":"error","detail":"Discord OAuth token request failed with HTTP status 503)",
               0) == 0;
  }),
            0);

  fake_.route("POST", "/oauth2/token", discord_fake::json_error(400, 0, "invalid_grant"));
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  EXPECT_GE(events_.wait_for({7, R"({"reason":"tokenExchangeFailed"})"}), 0);
  const auto events = events_.events();
  EXPECT_EQ(
      std::count_if(events.begin(), events.end(), [](const Event& e) { return e.first == 7; }), 1);
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_ERROR);
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
}

TEST_F(BridgeEndToEndTest, AnExpiringTokenWithoutARefreshTokenAsksForSignIn) {
  // A token that expires within the library's ten-minute notice, and no refresh token with it.
  discord_fake::HttpReply reply;
  reply.body = R"({"access_token":"short-lived","token_type":"Bearer","expires_in":60,)"
               R"("scope":"openid sdk.social_layer"})";
  fake_.route("POST", "/oauth2/token", reply);
  fake_.route("GET", "/oauth2/@me", [](const discord_fake::RecordedRequest&) {
    const std::time_t soon = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                                  std::chrono::seconds(60));
    char expires[32];
    std::strftime(expires, sizeof expires, "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&soon));
    discord_fake::HttpReply answer;
    answer.body = std::string(R"({"expires":")") + expires + R"(","scopes":["openid"]})";
    return answer;
  });
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  EXPECT_GE(events_.wait_for({7, R"({"reason":"sessionExpired"})"}), 0)
      << ::testing::PrintToString(events_.events());
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
}

TEST_F(BridgeEndToEndTest, ARefreshForTheSameUserWhileReadyComesBackConnected) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  // Ready, as the bridge saw the library report it, and the caches filled.
  ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0);
  ASSERT_GE(events_.wait_for({2, R"({"count":3})"}), 0);
  const auto before = static_cast<std::ptrdiff_t>(events_.events().size());
  // The library keeps its Ready connection for the same user and reports no new status: the
  // bridge must still leave "refreshing". Only the state events count: the caches it refreshes
  // on the way may report too, in any order around them.
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "fake-refresh-1"));
  std::vector<Event> after;
  for (auto seen = static_cast<std::size_t>(before) + 1; after.size() < 2; ++seen) {
    const std::vector<Event> all = events_.wait(seen);
    if (all.size() < seen) break;  // no further event came
    after.clear();
    std::copy_if(all.begin() + before, all.end(), std::back_inserter(after),
                 [](const Event& e) { return e.first == 1; });
  }
  EXPECT_THAT(after, ::testing::ElementsAre(Event(1, R"({"state":"refreshing"})"),
                                            Event(1, R"({"state":"connected"})")));
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
}

// The service goes away after the session started, in the two ways a user meets: its gateway
// closes and refuses every new connection, or it accepts connections but ends every session as
// it starts. The library keeps reconnecting on its own; the bridge must stop reporting the lost
// session as connected, refuse sends at once, and report connected again, unasked, once the
// library's own reconnect succeeds.
TEST_F(BridgeEndToEndTest, ASessionTheServiceNoLongerHoldsReadsAsRestoredUntilItIsBack) {
  const struct {
    const char* outage;
    std::function<void(discord_fake::DiscordFake&)> go_down;
    std::function<void(discord_fake::DiscordFake&)> come_back;
  } outages[] = {
      {"every connection refused",
       [](discord_fake::DiscordFake& fake) {
         fake.configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_upgrades = 1000; });
       },
       [](discord_fake::DiscordFake& fake) {
         fake.configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_upgrades = 0; });
       }},
      {"every session refused",
       [](discord_fake::DiscordFake& fake) {
         fake.set_gateway_script([](discord_fake::GatewayConnection& connection) {
           connection.hello(41250);
           while (connection.open()) {
             const auto frame = connection.receive(std::chrono::milliseconds(100));
             if (frame && (frame->op() == 2 || frame->op() == 6)) {
               connection.invalid_session(false);
               connection.close(4000);
             }
           }
         });
       },
       [](discord_fake::DiscordFake& fake) { fake.set_gateway_script(nullptr); }},
  };
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  int connected = events_.wait_for({1, R"({"state":"connected"})"});
  ASSERT_GE(connected, 0);
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  int sends = 0;
  for (const auto& outage : outages) {
    SCOPED_TRACE(outage.outage);
    outage.go_down(fake_);
    ASSERT_TRUE(fake_.act([](discord_fake::GatewayConnection& c) { c.close(4000); }));
    const int restoring = wait_after(events_, connected, {1, R"({"state":"refreshing"})"});
    ASSERT_GE(restoring, 0) << ::testing::PrintToString(events_.events());
    EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_REFRESHING);

    // Refused by the bridge itself: the library is not asked to send anything.
    const int asked = message_requests(fake_);
    const std::string request = "while-down-" + std::to_string(++sends);
    ASSERT_TRUE(
        parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "hi", request.c_str()));
    EXPECT_GT(wait_after(events_, restoring,
                         {5, R"({"requestId":")" + request +
                                 R"(","message":"Discord is not connected"})"}),
              restoring);

    outage.come_back(fake_);
    connected = wait_after(events_, restoring, {1, R"({"state":"connected"})"});
    ASSERT_GT(connected, restoring) << ::testing::PrintToString(events_.events());
    EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
    EXPECT_EQ(message_requests(fake_), asked);
  }
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "back", "back-1"));
  EXPECT_GE(events_.wait_for([](const Event& e) {
    return e.first == 4 && e.second.rfind(R"({"requestId":"back-1","messageId")", 0) == 0;
  }),
            0)
      << ::testing::PrintToString(events_.events());
}

// The gateway's certificate stops holding after sign-in (an intercepting proxy, a certificate
// that was replaced): every connection the library makes fails its check. The gateway is a
// service of its own here, so that it can come back on the same address under another
// certificate.
TEST_F(BridgeEndToEndTest, AGatewayCertificateThatFailsAfterSignInReadsAsRestoredUntilItHolds) {
  std::unique_ptr<discord_fake::DiscordFake> gateway;
  int port = 0;
  const auto serve_gateway = [&](const test_support::CertificatePair& identity) {
    gateway.reset();
    gateway = std::make_unique<discord_fake::DiscordFake>(
        discord_fake::DiscordFake::Options{port, identity});
    port = gateway->port();
    gateway->configure_gateway([url = gateway->gateway_url()](discord_fake::GatewaySettings& s) {
      s.ready["resume_gateway_url"] = url;
    });
  };
  const auto& pki = test_support::TestPki::get();
  serve_gateway(pki.localhost());
  discord_fake::HttpReply lookup;
  lookup.body = R"({"url":")" + gateway->gateway_url() + R"("})";
  fake_.route("GET", "/gateway", lookup);
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  const int connected = events_.wait_for({1, R"({"state":"connected"})"});
  ASSERT_GE(connected, 0);

  serve_gateway(pki.wrong_name());
  const int restoring = wait_after(events_, connected, {1, R"({"state":"refreshing"})"});
  ASSERT_GE(restoring, 0) << ::testing::PrintToString(events_.events());
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "hi", "untrusted-1"));
  EXPECT_GT(wait_after(events_, restoring,
                       {5, R"({"requestId":"untrusted-1","message":"Discord is not connected"})"}),
            restoring);
  EXPECT_EQ(message_requests(fake_), 0);

  serve_gateway(pki.localhost());
  EXPECT_GT(wait_after(events_, restoring, {1, R"({"state":"connected"})"}), restoring)
      << ::testing::PrintToString(events_.events());
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
}

using discord_fake::FakeBrowser;

TEST_F(BridgeEndToEndTest, SignInThroughTheBrowserDeniedThenGranted) {
  FakeBrowser browser;
  browser.answer("error=access_denied");
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  EXPECT_GE(events_.wait_for({7, R"({"reason":"authorizationDenied"})"}), 0)
      << ::testing::PrintToString(events_.events());
  EXPECT_THAT(
      events_.events(),
      ::testing::ElementsAre(
          Event(1, R"({"state":"authorizing"})"),
          Event(
              1,
              R"({"state":"disconnected","detail":"Discord authorization was denied or cancelled"})"),
          Event(7, R"({"reason":"authorizationDenied"})")));

  browser.answer("code=granted-code");
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  EXPECT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0)
      << ::testing::PrintToString(events_.events());
  const auto exchange = fake_.wait_for_request("POST", "/oauth2/token");
  ASSERT_TRUE(exchange);
  EXPECT_NE(exchange->body.find("code=granted-code"), std::string::npos);
  EXPECT_NE(exchange->body.find("code_verifier="), std::string::npos);
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)).rfind("fake-refresh-", 0), 0u);
}

// Destroyed while the revocation is still on its way: the library still holds the answer's
// callback and hands it back only when its request ends. Everything the bridge gave the library
// must be freed all the same (LeakSanitizer fails the run otherwise).
TEST_F(BridgeEndToEndTest, DestroyDuringTheRevocationFreesEveryCallback) {
  fake_.route("POST", "/oauth2/token/revoke", [](const discord_fake::RecordedRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return discord_fake::HttpReply{};
  });
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0);
  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  ASSERT_TRUE(fake_.wait_for_request("POST", "/oauth2/token/revoke"));
  parvela_discord_bridge_destroy(bridge_);
  bridge_ = nullptr;
}

TEST_F(BridgeEndToEndTest, DestroyWithWorkStillQueuedDeliversNothingMore) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(parvela_discord_bridge_refresh_friends(bridge_));
    ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "2000", "queued", "q"));
  }
  parvela_discord_bridge_destroy(bridge_);
  bridge_ = nullptr;
  const std::size_t delivered = events_.events().size();
  // The library may still be answering (the token call, the gateway): none of it comes through.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(events_.events().size(), delivered);
}

}  // namespace
