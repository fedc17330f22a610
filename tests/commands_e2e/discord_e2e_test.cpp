// The command driver with the real chat bridge and libvelmora against the Discord fake, which
// answers for the service's real host names inside a private network namespace
// (tests/discord_fake/run_in_namespace.sh): the driver runs with the addresses it ships with.
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "commands_e2e/driver_process.h"
#include "commands_e2e/e2e_fixture.h"
#include "discord_fake/discord_fake.h"
#include "discord_fake/discord_pki.h"
#include "discord_fake/fake_browser.h"
#include "discord_fake/ready_payloads.h"
#include "discord_fake/shipped_addresses.h"
#include "secrets/credential_store.h"
#include "secrets/system_credential_store.h"
#include "support/test_pki.h"
#include "upload_fakes/gofile_fake.h"
#include "upload_fakes/tolvane_fake.h"
#include "velmora_rpc_fakes/loopback_browser.h"

namespace commands_e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string kSessionAccount = secrets::credential_account("discord-chat", "refresh-token");

class DiscordDriverTest : public E2eTest {
 protected:
  void SetUp() override {
    if (!discord_fake::inside_private_namespace()) {
      GTEST_SKIP() << "runs only inside tests/discord_fake/run_in_namespace.sh";
    }
    fake_ = discord_fake::start_at_shipped_addresses();
    // The driver trusts the Discord fake's CA and the upload fakes' one.
    std::ofstream(root_ / "trust.pem") << slurp(discord_fake::discord_service_pki().ca_certificate)
                                       << slurp(test_support::TestPki::get().ca_certificate());
  }
  void TearDown() override {
    E2eTest::TearDown();
    if (fake_) (void)keychain_.remove(kSessionAccount);
  }

  static std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The driver over the session's keychain, with the given environment additions.
  DriverProcess& start_driver(std::vector<std::string> arguments = {}) {
    std::map<std::string, std::string> environment{
        {"XDG_DATA_HOME", (root_ / "data").string()},
        {"XDG_CACHE_HOME", (root_ / "cache").string()},
        {"SSL_CERT_FILE", (root_ / "trust.pem").string()}};
    arguments.insert(arguments.begin(), PARVELA_COMMANDS_DRIVER);
    driver_ = std::make_unique<DriverProcess>(std::move(arguments), std::move(environment));
    return *driver_;
  }

  // Asks for the status until it shows `state` (bounded); the last status.
  json status_until(const std::string& state) {
    json status;
    for (int i = 0; i < 300; ++i) {
      status = driver_->value("discord_sdk_status");
      if (status["connectionState"] == state) break;
      std::this_thread::sleep_for(100ms);
    }
    return status;
  }

  // What the keychain holds now: a fresh store, since a store caches what it read.
  static std::optional<std::string> saved_session() {
    auto saved = secrets::SystemCredentialStore().get(kSessionAccount);
    if (!saved) throw std::runtime_error(saved.error().to_string());
    return *saved;
  }

  // The token requests so far that carried `part` in their body.
  int token_requests_with(const std::string& part) const {
    int count = 0;
    for (const auto& request : fake_->requests()) {
      count +=
          request.route() == "/api/v9/oauth2/token" && request.body.find(part) != std::string::npos;
    }
    return count;
  }

  // Before the driver starts, which inherits the browser through its environment.
  discord_fake::FakeBrowser browser_;
  secrets::SystemCredentialStore keychain_;
  std::unique_ptr<discord_fake::DiscordFake> fake_;
};

TEST_F(DiscordDriverTest, ASavedSessionResumesListsFriendsAndSends) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  auto& driver = start_driver();

  auto status = status_until("connected");
  ASSERT_EQ(status["connectionState"], "connected") << status.dump();
  EXPECT_EQ(status["message"], "Discord est connecté.");
  const auto refresh = fake_->wait_for_request("POST", "/oauth2/token");
  ASSERT_TRUE(refresh);
  EXPECT_NE(refresh->body.find("refresh_token=saved-refresh"), std::string::npos);
  // The refreshed session replaced the saved one.
  auto saved = saved_session();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->rfind("fake-refresh-", 0), 0u) << *saved;

  EXPECT_EQ(driver.value("discord_get_current_user")["username"], "fake-user");
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  json friends;
  for (int i = 0; i < 100 && friends.size() < 3; ++i) {
    friends = driver.value("discord_list_friends");
    if (friends.size() < 3) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(friends.size(), 3u) << friends.dump();
  EXPECT_NE(friends.dump().find(R"("id":")" + friend_id + R"(")"), std::string::npos);

  auto sent = driver.value(
      "discord_send_text",
      {{"input", {{"recipientId", friend_id}, {"content", "hello"}, {"userConfirmed", true}}}});
  EXPECT_EQ(sent["messageId"].get<std::string>().rfind("13", 0), 0u) << sent.dump();
  const auto message = fake_->wait_for_request("POST", "/users/" + friend_id + "/messages");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->json()["content"].asString(), "hello");

  fake_->route("POST", "/users/{}/messages", discord_fake::rate_limited(2.5));
  auto limited = driver.error(
      "discord_send_text",
      {{"input", {{"recipientId", friend_id}, {"content", "again"}, {"userConfirmed", true}}}});
  EXPECT_EQ(limited["code"], "DISCORD_RATE_LIMITED") << limited.dump();
  EXPECT_EQ(driver.value("discord_get_rate_limit_state")["limited"], true);

  // Signing out forgets the session at once, for a restart as well.
  auto after = driver.value("discord_disconnect");
  driver.value("discord_sdk_status");
  EXPECT_EQ(saved_session(), std::nullopt) << after.dump();
  EXPECT_EQ(driver.finish(), 0);
  const auto refreshes = [&] {
    int count = 0;
    for (const auto& request : fake_->requests())
      count += request.route() == "/api/v9/oauth2/token";
    return count;
  };
  const int before_restart = refreshes();
  auto& restarted = start_driver();
  EXPECT_EQ(restarted.value("discord_sdk_status")["connectionState"], "disconnected");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(refreshes(), before_restart);
  EXPECT_EQ(restarted.finish(), 0);
}

TEST_F(DiscordDriverTest, AShortTextDropTravelsAsTextAndALongOneAsALink) {
  upload_fakes::FakeTolvane tolvane;
  upload_fakes::FakeGoFile gofile;
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  auto& driver = start_driver(
      {"--tolvane-base", "https://" + tolvane.api_host(), "--tolvane-storage-base",
       "https://" + tolvane.storage_host(), "--tolvane-share-base",
       std::string("https://") + upload_fakes::FakeTolvane::kShareHost, "--gofile-upload-base",
       "https://" + gofile.host(), "--gofile-api-base", "https://" + gofile.host(),
       "--gofile-share-base", std::string("https://") + upload_fakes::FakeGoFile::kShareHost});
  ASSERT_EQ(status_until("connected")["connectionState"], "connected");
  const std::string friend_id = std::to_string(discord_fake::friend_id(1));
  for (int i = 0; i < 100 && driver.value("discord_list_friends").size() < 3; ++i) {
    std::this_thread::sleep_for(100ms);
  }

  const auto send_drop = [&](const std::string& text) {
    auto draft = driver.value("create_draft_from_text", {{"text", text}});
    return driver.value("send_drop_to_discord_friend", {{"request",
                                                         {{"recipientId", friend_id},
                                                          {"note", ""},
                                                          {"userConfirmed", true},
                                                          {"upload",
                                                           {{"draftId", draft["id"]},
                                                            {"title", "Notes"},
                                                            {"description", ""},
                                                            {"ttlSeconds", 3600},
                                                            {"acknowledgeFindings", false}}}}}});
  };
  const auto last_message = [&] {
    std::string content;
    for (const auto& request : fake_->requests()) {
      if (request.route() == "/api/v9/users/" + friend_id + "/messages") {
        content = request.json()["content"].asString();
      }
    }
    return content;
  };

  auto short_drop = send_drop("short note");
  EXPECT_EQ(short_drop["sent"], true) << short_drop.dump();
  EXPECT_EQ(short_drop["upload"], nullptr);
  EXPECT_NE(last_message().find("short note"), std::string::npos) << last_message();

  std::string long_text;
  while (long_text.size() < 2000) long_text += "a line of notes\n";
  auto long_drop = send_drop(long_text);
  EXPECT_EQ(long_drop["sent"], true) << long_drop.dump();
  ASSERT_TRUE(long_drop["upload"].is_object()) << long_drop.dump();
  const std::string link = long_drop["upload"]["shareUrl"];
  EXPECT_NE(last_message().find(link), std::string::npos) << last_message();
  EXPECT_EQ(last_message().find("a line of notes"), std::string::npos);

  auto history = driver.value("get_discord_send_history");
  ASSERT_EQ(history.size(), 2u) << history.dump();
  for (const auto& row : history) EXPECT_EQ(row["status"], "sent");
  // Signed in to the end: the driver quits cleanly, its bridge torn down with nothing leaked.
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DiscordDriverTest, ASendTheServiceNeverConfirmsTimesOut) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  auto& driver = start_driver();
  ASSERT_EQ(status_until("connected")["connectionState"], "connected");
  // Answered only after the send time-out of 30 seconds.
  fake_->route("POST", "/users/{}/messages", [](const discord_fake::RecordedRequest&) {
    std::this_thread::sleep_for(33s);
    return discord_fake::HttpReply{};
  });
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  auto late = driver.error(
      "discord_send_text",
      {{"input", {{"recipientId", friend_id}, {"content", "late"}, {"userConfirmed", true}}}});
  EXPECT_EQ(late,
            json::parse(R"({"code":"DISCORD_SEND_TIMEOUT",)"
                        R"("message":"Discord did not confirm the message within 30 seconds.",)"
                        R"("recoverable":true})"));
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DiscordDriverTest, ConnectWhileConnectedKeepsTheSessionAndStartsNothing) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  auto& driver = start_driver();
  ASSERT_EQ(status_until("connected")["connectionState"], "connected");

  EXPECT_EQ(driver.value("discord_connect")["connectionState"], "connected");
  // The gateway stays up and sends go on.
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  auto sent = driver.value(
      "discord_send_text",
      {{"input",
        {{"recipientId", friend_id}, {"content", "still here"}, {"userConfirmed", true}}}});
  EXPECT_TRUE(sent["messageId"].is_string()) << sent.dump();
  EXPECT_EQ(driver.value("discord_sdk_status")["connectionState"], "connected");
  EXPECT_TRUE(browser_.pages().empty());
  EXPECT_EQ(token_requests_with("grant_type=authorization_code"), 0);
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DiscordDriverTest, ASavedSessionThatCouldNotReachDiscordIsResumedByConnect) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  fake_.reset();  // no network at start
  auto& driver = start_driver();
  auto kept = status_until("error");
  ASSERT_EQ(kept["connectionState"], "error") << kept.dump();
  EXPECT_EQ(kept["sessionSaved"], true);
  EXPECT_EQ(kept["message"],
            "La session Discord enregistrée n'a pas pu être rétablie. Connectez-vous pour "
            "réessayer.");
  EXPECT_EQ(saved_session(), "saved-refresh");

  fake_ = discord_fake::start_at_shipped_addresses();  // the network is back
  EXPECT_EQ(driver.value("discord_connect")["connectionState"], "refreshing");
  auto resumed = status_until("connected");
  ASSERT_EQ(resumed["connectionState"], "connected") << resumed.dump();
  EXPECT_EQ(resumed["sessionSaved"], true);
  EXPECT_EQ(token_requests_with("refresh_token=saved-refresh"), 1);
  EXPECT_EQ(token_requests_with("grant_type=authorization_code"), 0);
  EXPECT_TRUE(browser_.pages().empty());
  const auto saved = saved_session();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->rfind("fake-refresh-", 0), 0u) << *saved;
  EXPECT_EQ(driver.finish(), 0);
}

// The service goes down under a connected session: its gateway closes and refuses every new
// connection while the library keeps trying on its own. The status stops saying connected,
// Connect starts nothing (no second sign-in, no token spent), a send is refused at once, and the
// session is connected again, unasked, once the service is back.
TEST_F(DiscordDriverTest, AServiceOutageReadsAsRestoringUntilTheLibraryReconnectsOnItsOwn) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  auto& driver = start_driver();
  ASSERT_EQ(status_until("connected")["connectionState"], "connected");
  const auto requests = fake_->requests().size();

  fake_->configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_upgrades = 1000; });
  ASSERT_TRUE(fake_->act([](discord_fake::GatewayConnection& c) { c.close(4000); }));
  auto restoring = status_until("refreshing");
  ASSERT_EQ(restoring["connectionState"], "refreshing") << restoring.dump();
  EXPECT_EQ(restoring["message"], "Restauration de la session Discord\u2026");

  EXPECT_EQ(driver.value("discord_connect")["connectionState"], "refreshing");
  const std::string friend_id = std::to_string(discord_fake::friend_id(0));
  EXPECT_EQ(
      driver.error(
          "discord_send_text",
          {{"input",
            {{"recipientId", friend_id}, {"content", "anyone there?"}, {"userConfirmed", true}}}}),
      json::parse(R"({"code":"DISCORD_NOT_CONNECTED",)"
                  R"("message":"Connect Discord before selecting a friend or sending a )"
                  R"(message.","recoverable":true})"));
  // Only the library's own attempts at the gateway reached the service.
  const auto during = fake_->requests();
  for (auto i = requests; i < during.size(); ++i) {
    EXPECT_TRUE(during[i].method == "GET" && during[i].route().rfind("/api/", 0) != 0)
        << during[i].method << " " << during[i].path;
  }
  EXPECT_TRUE(browser_.pages().empty());

  fake_->configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_upgrades = 0; });
  auto back = status_until("connected");
  ASSERT_EQ(back["connectionState"], "connected") << back.dump();
  EXPECT_EQ(back["message"], "Discord est connecté.");
  EXPECT_EQ(driver.finish(), 0);
}

// Discord spends a refresh token on use. A resume that got a new one but not the gateway must go
// on with the new one: the saved one is spent, and the new one is saved only once connected.
TEST_F(DiscordDriverTest, AResumeThatGotNoFurtherThanTheTokenGoesOnWithTheNewToken) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  struct Spent {
    std::mutex mutex;
    std::set<std::string> tokens;
  };
  fake_->route("POST", "/oauth2/token",
               [spent = std::make_shared<Spent>()](const discord_fake::RecordedRequest& request) {
                 const std::string token =
                     velmora_fakes::QueryValue("?" + request.body, "refresh_token");
                 std::lock_guard lock(spent->mutex);
                 if (!spent->tokens.insert(token).second) {
                   return discord_fake::json_error(400, 0, "invalid_grant");
                 }
                 discord_fake::HttpReply reply;
                 reply.body = R"({"access_token":"access-)" + token + R"(","refresh_token":")" +
                              token + R"(-next","token_type":"Bearer","expires_in":604800,)" +
                              R"("scope":"openid sdk.social_layer"})";
                 return reply;
               });
  const discord_fake::HttpReply gateway = [] {
    discord_fake::HttpReply reply;
    reply.body = R"({"url":"wss://gateway.discord.gg"})";
    return reply;
  }();
  fake_->route("GET", "/gateway", discord_fake::json_error(503, 0, "Service Unavailable"));
  auto& driver = start_driver();
  auto dropped = status_until("error");
  ASSERT_EQ(dropped["connectionState"], "error") << dropped.dump();
  EXPECT_EQ(dropped["sessionSaved"], true);

  fake_->route("GET", "/gateway", gateway);
  EXPECT_EQ(driver.value("discord_connect")["connectionState"], "refreshing");
  auto resumed = status_until("connected");
  ASSERT_EQ(resumed["connectionState"], "connected") << resumed.dump();
  EXPECT_EQ(token_requests_with("refresh_token=saved-refresh-next"), 1);
  EXPECT_EQ(saved_session(), "saved-refresh-next-next");
  EXPECT_TRUE(browser_.pages().empty());
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(DiscordDriverTest, ASignInUnderWayIsCancelledByDisconnect) {
  auto& driver = start_driver();
  ASSERT_EQ(driver.value("discord_sdk_status")["connectionState"], "disconnected");

  // The browser page is opened and never answered.
  EXPECT_EQ(driver.value("discord_connect")["connectionState"], "authorizing");
  ASSERT_EQ(browser_.wait_for_pages(1).size(), 1u);
  EXPECT_EQ(driver.value("discord_connect")["connectionState"], "authorizing");

  // Every caller is told the same at once: the answer, the status and the event.
  EXPECT_EQ(driver.value("discord_disconnect")["connectionState"], "disconnected");
  EXPECT_EQ(driver.value("discord_sdk_status")["connectionState"], "disconnected");
  driver.wait_event([](const json& line) {
    return line["event"] == "discord://connection-changed" &&
           line["payload"] == json{{"state", "disconnected"}};
  });
  EXPECT_EQ(driver.value("discord_sdk_status")["connectionState"], "disconnected");

  // A later sign-in goes through, in a page of its own.
  browser_.answer("code=granted-code");
  EXPECT_EQ(driver.value("discord_connect")["connectionState"], "authorizing");
  auto connected = status_until("connected");
  ASSERT_EQ(connected["connectionState"], "connected") << connected.dump();
  EXPECT_EQ(browser_.pages().size(), 2u);
  EXPECT_EQ(token_requests_with("code=granted-code"), 1);
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace commands_e2e
