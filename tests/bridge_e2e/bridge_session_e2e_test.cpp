// The real bridge over the real library, against the Discord fake: a sign-in the user abandons
// ends with a disconnect, which closes the library's redirect receiver and leaves nothing behind
// that a later sign-in could trip on; a sign-in whose gateway lookup never answers ends as a
// failed connection; and a direct message that Discord never answers comes back in the shape the
// application reads as unconfirmed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "bridge/parvela_discord_bridge.h"
#include "bridge/testing/event_recorder.h"
#include "discord_fake/discord_fake.h"
#include "discord_fake/fake_browser.h"
#include "discord_fake/ready_payloads.h"
#include "support/test_pki.h"
#include "velmora_rpc_fakes/loopback_browser.h"
#include "websocket/service_addresses.h"

namespace {

using bridge_testing::Event;
constexpr std::uint64_t kApplicationId = 1400000000000000000;

class BridgeSessionTest : public ::testing::Test {
 protected:
  BridgeSessionTest() { discord::SetServiceAddresses(fake_.addresses()); }
  ~BridgeSessionTest() override {
    parvela_discord_bridge_destroy(bridge_);
    discord::ResetServiceAddresses();
  }
  void SetUp() override {
    bridge_ = parvela_discord_bridge_create(kApplicationId,
                                            &bridge_testing::EventRecorder::on_event, &events_);
    ASSERT_NE(bridge_, nullptr);
  }

  // The token requests that exchanged an authorization code, in order.
  std::vector<std::string> code_exchanges() const {
    std::vector<std::string> bodies;
    for (const auto& request : fake_.requests()) {
      if (request.route() == "/api/v9/oauth2/token" &&
          request.body.find("grant_type=authorization_code") != std::string::npos) {
        bodies.push_back(request.body);
      }
    }
    return bodies;
  }

  discord_fake::FakeBrowser browser_;  // before the library starts: it reads the environment
  test_support::ScopedTrust trust_;    // before the fake and the library start their threads
  discord_fake::DiscordFake fake_;
  bridge_testing::EventRecorder events_;
  ParvelaDiscordBridge* bridge_ = nullptr;
};

TEST_F(BridgeSessionTest, AnAbandonedSignInEndsWithADisconnectAndALaterOneSucceeds) {
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  ASSERT_GE(events_.wait_for({1, R"({"state":"authorizing"})"}), 0);
  const auto abandoned = browser_.wait_for_pages(1);
  ASSERT_EQ(abandoned.size(), 1u);
  const int receiver =
      velmora_fakes::LoopbackPort(velmora_fakes::QueryValue(abandoned[0], "redirect_uri"));
  ASSERT_GT(receiver, 0) << abandoned[0];
  EXPECT_TRUE(velmora_fakes::LoopbackAccepts(receiver));

  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  ASSERT_GE(events_.wait_for({1, R"({"state":"disconnected"})"}), 0);
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);

  // The user approves in the tab of the cancelled sign-in after all: no receiver takes the
  // redirect any more, so the browser is not sent to Discord's "authorized" page for a code the
  // application throws away.
  EXPECT_FALSE(velmora_fakes::LoopbackAccepts(receiver));
  EXPECT_EQ(browser_.approve(abandoned[0], "code=cancelled-code"), "");

  browser_.answer("code=fresh-code");
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0)
      << ::testing::PrintToString(events_.events());
  // The library asks the token service in order, so an exchange of the cancelled code would
  // have come first.
  const auto exchanges = code_exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_NE(exchanges[0].find("code=fresh-code"), std::string::npos) << exchanges[0];
  std::vector<Event> states;
  for (const auto& event : events_.events()) {
    if (event.first == 1) states.push_back(event);
  }
  EXPECT_EQ(states, (std::vector<Event>{{1, R"({"state":"authorizing"})"},
                                        {1, R"({"state":"disconnected"})"},
                                        {1, R"({"state":"authorizing"})"},
                                        {1, R"({"state":"connected"})"}}));
}

// The gateway's address never comes after the token exchange succeeded: once the library gives
// up on the lookup, the sign-in ends as a failed connection, not as a neutral "disconnected" that
// reads as if nothing had been tried.
TEST_F(BridgeSessionTest, AGatewayLookupThatNeverAnswersEndsInAnError) {
  auto released = std::make_shared<std::promise<void>>();
  fake_.route("GET", "/gateway",
              [answered = released->get_future().share()](const discord_fake::RecordedRequest&) {
                answered.wait_for(std::chrono::minutes(1));
                return discord_fake::json_error(503, 0, "Service Unavailable");
              });
  browser_.answer("code=granted-code");
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  ASSERT_TRUE(fake_.wait_for_request("GET", "/gateway"));
  const Event failed{1, R"({"state":"error","detail":"Discord could not be reached"})"};
  // Each wait is bounded by less than the library's time-out.
  int found = -1;
  for (int i = 0; i < 4 && found < 0; ++i) found = events_.wait_for(failed);
  EXPECT_GE(found, 0) << ::testing::PrintToString(events_.events());
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_ERROR);
  for (const auto& event : events_.events())
    EXPECT_NE(event, Event(1, R"({"state":"disconnected"})"));
  released->set_value();
}

// The library gives up on a request after 30 seconds, as long as the application waits for the
// answer: its answer must stay recognisable as "no answer came", whichever wait ends first.
TEST_F(BridgeSessionTest, AMessageDiscordNeverAnswersEndsAsNoAnswer) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
  ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0);
  // The fake holds its answer until the library has given up on it (at most a minute).
  auto gave_up = std::make_shared<std::promise<void>>();
  fake_.route("POST", "/users/{}/messages",
              [answered = gave_up->get_future().share()](const discord_fake::RecordedRequest&) {
                answered.wait_for(std::chrono::minutes(1));
                return discord_fake::HttpReply{};
              });
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, friend_id.c_str(), "late", "late-1"));
  const Event unanswered{
      5, R"({"requestId":"late-1","errorType":1,"errorCode":0,"httpStatus":0,"retryable":false,)"
         R"("retryAfterSeconds":0.000000,"message":"Request timed out"})"};
  // Each wait is bounded by less than the library's time-out.
  int found = -1;
  for (int i = 0; i < 4 && found < 0; ++i) found = events_.wait_for(unanswered);
  EXPECT_GE(found, 0) << ::testing::PrintToString(events_.events());
  gave_up->set_value();
}

}  // namespace
