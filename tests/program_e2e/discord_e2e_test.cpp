// The program's Discord screen over the real chat bridge and libvelmora, against the Discord fake
// answering for the service's real host names inside a private network namespace
// (tests/discord_fake/run_in_namespace.sh): a saved session resumes, the friends show, a typed
// snippet is sent to one of them and the history screen lists the send, delivered or not; a kept
// session that could not reach the service resumes on Connect; a sign-in under way can be
// cancelled; an outage shows the session being restored until the service is back, and a service
// that ends every session leaves the screen still.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discord_fake/discord_fake.h"
#include "discord_fake/discord_pki.h"
#include "discord_fake/ready_payloads.h"
#include "discord_fake/shipped_addresses.h"
#include "program_fixture.h"
#include "secrets/credential_store.h"
#include "secrets/system_credential_store.h"
#include "velmora_rpc_fakes/fake_url_opener.h"

namespace program_e2e {
namespace {

using std::chrono::milliseconds;
// Generous: the program runs under the sanitizers on a loaded machine.
constexpr auto kWait = milliseconds(30000);

const std::string kSnippet = "Release checklist: tag, build, announce.\n";
const std::string kSessionAccount = secrets::credential_account("discord-chat", "refresh-token");

const std::string kBanner = "document.querySelector('.error-banner')";
const std::string kSendButton = "document.querySelector('.discord-send-footer button')";
const std::string kFriendNames =
    "[...document.querySelectorAll('.discord-friend-row small')]"
    ".map(s => s.textContent.split(' · ')[0]).sort()";
// The buttons of the picker's connect face and of the settings' Discord row, as [text, disabled].
const std::string kPickerButtons =
    "[...document.querySelectorAll('.discord-picker--connect .button')]"
    ".map(b => [b.textContent, b.disabled])";
const std::string kSettingsButtons =
    "[...document.querySelectorAll('.settings-discord .settings-actions .button')]"
    ".map(b => [b.textContent, b.disabled])";

class DiscordScreenTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (!discord_fake::inside_private_namespace()) {
      GTEST_SKIP() << "runs only inside tests/discord_fake/run_in_namespace.sh";
    }
    ProgramTest::SetUp();
    set_env("SSL_CERT_FILE", discord_fake::discord_service_pki().ca_certificate.string());
    ran_ = true;
  }
  void TearDown() override {
    if (!ran_) return;
    ProgramTest::TearDown();
    (void)keychain_.remove(kSessionAccount);
  }

  // Brings the service up (the tests that start without it call this later).
  void serve() { fake_ = discord_fake::start_at_shipped_addresses(); }

  // Starts the program on its main window, which shows no error banner.
  void start_on_main_window() {
    start_session();
    ASSERT_FALSE(HasFatalFailure());
    switch_to_window("main");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(page_eventually("document.querySelector('#root').childElementCount > 0", kWait));
    EXPECT_EQ(page_value(kBanner + " === null"), true) << banner_text();
  }

  // Runs `script` (an expression) in the page; its value, or null when it failed.
  nlohmann::json page_value(const std::string& script) {
    return await_in_page(script).value("ok", nlohmann::json());
  }

  std::string banner_text() { return page_value(kBanner + "?.textContent ?? ''").dump(); }

  // Presses the sidebar entry `index` (0 new drop, 1 history, 2 Discord).
  void open_screen(int index) {
    ASSERT_TRUE(page_eventually("document.querySelectorAll('nav button').length === 3", kWait));
    ASSERT_TRUE(await_in_page("document.querySelectorAll('nav button')[" + std::to_string(index) +
                              "].click()")
                    .contains("ok"));
  }

  void open_settings() {
    ASSERT_TRUE(
        await_in_page("document.querySelector('.sidebar__settings').click()").contains("ok"));
    ASSERT_TRUE(page_eventually("document.querySelector('.settings-discord') !== null", kWait));
  }

  // Waits until the Discord screen lists the fake's three friends.
  void expect_friends_listed() {
    ASSERT_TRUE(page_eventually(kFriendNames + ".length === 3", kWait))
        << page_value("document.querySelector('.discord-page').innerText").dump();
    EXPECT_EQ(page_value(kFriendNames),
              nlohmann::json::array({"@friend-0", "@friend-1", "@friend-2"}));
  }

  // Types the snippet on the new drop screen, then sends it from the Discord screen to friend-1.
  void send_snippet_to_friend_1() {
    prepare_typed_text(kSnippet);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(page_eventually("document.querySelector('.scan-state--clear') !== null", kWait))
        << "the scan never came back clear";
    open_screen(2);
    ASSERT_FALSE(HasFatalFailure());
    expect_friends_listed();
    ASSERT_FALSE(HasFatalFailure());
    keep_screenshot("discord-friends");

    ASSERT_TRUE(await_in_page("[...document.querySelectorAll('.discord-friend-main')]"
                              ".find(b => b.textContent.includes('@friend-1 ')).click()")
                    .contains("ok"));
    ASSERT_TRUE(page_eventually(
        "document.querySelector('.discord-recipient small')?.textContent === '@friend-1'", kWait));
    // The snippet typed on the new drop screen is the draft this screen sends.
    ASSERT_TRUE(page_eventually("document.querySelector('.discord-draft') !== null", kWait))
        << "the typed snippet is not the Discord screen's draft";
    ASSERT_TRUE(page_eventually("!" + kSendButton + ".disabled", kWait)) << "send stayed disabled";
    ASSERT_TRUE(await_in_page(kSendButton + ".click()").contains("ok"));
  }

  // The first recent send of the history screen: title, recipient, badge and open buttons.
  nlohmann::json first_recent_send() {
    open_screen(1);
    EXPECT_TRUE(
        page_eventually("document.querySelectorAll('.discord-history-row').length === 1", kWait))
        << "the send never reached the history screen";
    return page_value(
        "(() => {"
        "  const row = document.querySelector('.discord-history-row');"
        "  return {"
        "    title: row.querySelector('strong').textContent,"
        "    recipient: row.querySelector('small').textContent,"
        "    status: row.querySelector('.status-badge').dataset.status,"
        "    badge: row.querySelector('.status-badge').textContent,"
        "    open: row.querySelectorAll('button').length"
        "  };"
        "})()");
  }

  secrets::SystemCredentialStore keychain_;
  std::unique_ptr<discord_fake::DiscordFake> fake_;
  // The browser of a sign-in: it records the address and signs nobody in. Made before SetUp,
  // it is first on the PATH the program inherits.
  velmora_fakes::FakeUrlOpener browser_;
  bool ran_ = false;
};

TEST_F(DiscordScreenTest, ASavedSessionShowsTheFriendsAndADropSentIsInTheHistory) {
  serve();
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  start_on_main_window();
  ASSERT_FALSE(HasFatalFailure());

  // The saved session is refreshed.
  const auto refresh = fake_->wait_for_request("POST", "/oauth2/token", kWait);
  ASSERT_TRUE(refresh) << "the saved session was never refreshed";
  EXPECT_NE(refresh->body.find("refresh_token=saved-refresh"), std::string::npos) << refresh->body;

  send_snippet_to_friend_1();
  ASSERT_FALSE(HasFatalFailure());
  const std::string friend_id = std::to_string(discord_fake::friend_id(1));
  const auto message = fake_->wait_for_request("POST", "/users/" + friend_id + "/messages", kWait);
  ASSERT_TRUE(message) << "the message never reached the service";
  EXPECT_NE(message->json()["content"].asString().find("Release checklist: tag, build, announce."),
            std::string::npos)
      << message->body;
  // The button says the send went through, in either of the page's languages.
  EXPECT_TRUE(
      page_eventually("['Sent', 'Envoyé'].includes(" + kSendButton + ".textContent)", kWait))
      << page_value(kSendButton + ".textContent").dump();
  EXPECT_EQ(page_value(kBanner + " === null"), true) << banner_text();
  keep_screenshot("discord-sent");

  // The history screen lists the send among the recent ones, delivered, with its message.
  const auto row = first_recent_send();
  ASSERT_TRUE(row.is_object()) << "no recent send is listed";
  EXPECT_EQ(row["title"], "snippet.txt") << row.dump();
  EXPECT_NE(row["recipient"].get<std::string>().find("friend-1 (global)"), std::string::npos)
      << row.dump();
  EXPECT_EQ(row["status"], "available") << row.dump();
  EXPECT_EQ(row["open"], 1) << row.dump();
  keep_screenshot("discord-history");
}

TEST_F(DiscordScreenTest, ARateLimitedSendIsListedAsFailedOnTheHistoryScreen) {
  serve();
  fake_->route("POST", "/users/{}/messages", discord_fake::rate_limited(2.5));
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  start_on_main_window();
  ASSERT_FALSE(HasFatalFailure());

  send_snippet_to_friend_1();
  ASSERT_FALSE(HasFatalFailure());
  const std::string friend_id = std::to_string(discord_fake::friend_id(1));
  ASSERT_TRUE(fake_->wait_for_request("POST", "/users/" + friend_id + "/messages", kWait))
      << "the message never reached the service";
  ASSERT_TRUE(page_eventually(kBanner + " !== null", kWait)) << "the refusal was never shown";
  EXPECT_EQ(page_value(kBanner + ".querySelector('p').textContent"),
            "Discord temporarily limited message sending.");
  keep_screenshot("discord-rate-limited");

  // The core recorded the attempt; the history screen shows it without a restart.
  const auto row = first_recent_send();
  ASSERT_TRUE(row.is_object()) << "no recent send is listed";
  EXPECT_EQ(row["title"], "snippet.txt") << row.dump();
  EXPECT_EQ(row["status"], "expired") << row.dump();
  EXPECT_TRUE(row["badge"] == "DM failed" || row["badge"] == "Échec DM") << row.dump();
  EXPECT_EQ(row["open"], 0) << row.dump();
  keep_screenshot("discord-history-failed");
}

TEST_F(DiscordScreenTest, AKeptSessionThatCouldNotReachTheServiceResumesOnConnect) {
  // Started with a saved session and no service: no network at log-in.
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  start_on_main_window();
  ASSERT_FALSE(HasFatalFailure());
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(page_eventually(
      "document.querySelector('.discord-picker--connect')?.dataset.phase === 'interrupted'", kWait))
      << page_value("document.querySelector('.discord-page').innerText").dump();
  // Shown as what it is, with the retry: not as a user who never signed in.
  EXPECT_TRUE(page_eventually(kPickerButtons +
                                  ".length === 1 && ['Retry', 'Réessayer']"
                                  ".includes(" +
                                  kPickerButtons + "[0][0])",
                              kWait))
      << page_value(kPickerButtons).dump();
  EXPECT_NE(page_value("document.querySelector('.discord-picker--connect .warning-inline')"),
            nullptr);
  keep_screenshot("discord-session-unreachable");
  auto kept = keychain_.get(kSessionAccount);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, std::optional<std::string>("saved-refresh"));

  // The service is back: Retry resumes the kept session, without a browser.
  serve();
  ASSERT_TRUE(await_in_page("document.querySelector('.discord-picker--connect .button').click()")
                  .contains("ok"));
  const auto refresh = fake_->wait_for_request("POST", "/oauth2/token", kWait);
  ASSERT_TRUE(refresh) << "the kept session was never resumed";
  EXPECT_NE(refresh->body.find("refresh_token=saved-refresh"), std::string::npos) << refresh->body;
  expect_friends_listed();
  EXPECT_TRUE(browser_.Urls().empty()) << browser_.Urls().front();
  auto session = keychain_.get(kSessionAccount);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->has_value() && !(*session)->empty()) << "the session left the keychain";
}

TEST_F(DiscordScreenTest, ACancelledSignInShowsDisconnectedOnBothScreens) {
  serve();
  start_on_main_window();
  ASSERT_FALSE(HasFatalFailure());
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(
      page_eventually("document.querySelector('.discord-picker--connect') !== null", kWait));
  ASSERT_TRUE(await_in_page("document.querySelector('.discord-picker--connect .button').click()")
                  .contains("ok"));

  // The browser got the sign-in page and the user walked away from it.
  ASSERT_TRUE(browser_.WaitForUrls(1, kWait)) << "no browser sign-in started";
  ASSERT_TRUE(page_eventually(kPickerButtons + ".length === 2", kWait))
      << page_value(kPickerButtons).dump();
  EXPECT_EQ(page_value(kPickerButtons)[0][1], true);
  EXPECT_EQ(page_value(kPickerButtons)[1][1], false);
  keep_screenshot("discord-authorizing");
  open_settings();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(page_value(kSettingsButtons).size(), 2u) << page_value(kSettingsButtons).dump();
  keep_screenshot("settings-authorizing");

  // Cancel, from the Discord screen: both screens show Connect again, usable.
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(
      await_in_page("document.querySelectorAll('.discord-picker--connect .button')[1].click()")
          .contains("ok"));
  const std::string connect_only =
      ".length === 1 && ['Connect Discord', 'Connecter Discord']"
      ".includes(";
  EXPECT_TRUE(page_eventually(
      kPickerButtons + connect_only + kPickerButtons + "[0][0]) && !" + kPickerButtons + "[0][1]",
      kWait))
      << page_value(kPickerButtons).dump();
  open_settings();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(page_eventually(kSettingsButtons + connect_only + kSettingsButtons + "[0][0]) && !" +
                                  kSettingsButtons + "[0][1]",
                              kWait))
      << page_value(kSettingsButtons).dump();
  EXPECT_EQ(page_value(kBanner + " === null"), true) << banner_text();
  keep_screenshot("settings-after-cancel");

  // The cancelled sign-in left nothing behind: a new one starts.
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(await_in_page("document.querySelector('.discord-picker--connect .button').click()")
                  .contains("ok"));
  EXPECT_TRUE(browser_.WaitForUrls(2, kWait)) << "no second sign-in started";
  EXPECT_TRUE(page_eventually(kPickerButtons + ".length === 2", kWait))
      << page_value(kPickerButtons).dump();
}

// The service goes down under a connected session and stays down while the library keeps trying:
// the friends no longer show as online and the settings say the session is being restored; the
// friends come back, with nothing pressed, once the service does.
TEST_F(DiscordScreenTest, AServiceOutageShowsTheSessionBeingRestoredUntilTheServiceIsBack) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  serve();
  start_on_main_window();
  ASSERT_FALSE(HasFatalFailure());
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  expect_friends_listed();
  ASSERT_FALSE(HasFatalFailure());

  fake_->configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_upgrades = 1000; });
  ASSERT_TRUE(fake_->act([](discord_fake::GatewayConnection& c) { c.close(4000); }));
  EXPECT_TRUE(page_eventually("document.querySelector('.discord-picker--connect') !== null && " +
                                  kFriendNames + ".length === 0",
                              kWait))
      << page_value("document.querySelector('.discord-page').innerText").dump();
  // Said as what it is, with nothing to press while the library reconnects on its own.
  EXPECT_TRUE(page_eventually(kPickerButtons +
                                  ".length === 1 && ['Restoring…', 'Restauration…']"
                                  ".includes(" +
                                  kPickerButtons + "[0][0]) && " + kPickerButtons + "[0][1]",
                              kWait))
      << page_value(kPickerButtons).dump();
  EXPECT_EQ(page_value("document.querySelector('.discord-picker--connect .warning-inline')"
                       "?.textContent"),
            "Restauration de la session Discord\u2026");
  keep_screenshot("discord-restoring");
  open_settings();
  ASSERT_FALSE(HasFatalFailure());
  const std::string sentence =
      "document.querySelector('.settings-discord .setting-row small')?.textContent";
  EXPECT_TRUE(page_eventually(sentence + " === 'Restauration de la session Discord\u2026'", kWait))
      << page_value(sentence).dump();
  keep_screenshot("settings-restoring");

  fake_->configure_gateway([](discord_fake::GatewaySettings& s) { s.refuse_upgrades = 0; });
  EXPECT_TRUE(page_eventually(sentence + " === 'Discord est connecté.'", kWait))
      << page_value(sentence).dump();
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  expect_friends_listed();
  EXPECT_TRUE(browser_.Urls().empty()) << browser_.Urls().front();
}

// The service ends every session right after it starts while Settings is open: the Discord row
// never says "not connected" beside "Disconnect Discord", and once it says the session is being
// restored it stays so, rather than turning connected for each short session; once the service
// keeps a session again, the row says connected with nothing pressed.
TEST_F(DiscordScreenTest, AServiceThatEndsEverySessionLeavesTheSettingsStill) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  serve();
  start_on_main_window();
  ASSERT_FALSE(HasFatalFailure());
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  expect_friends_listed();
  ASSERT_FALSE(HasFatalFailure());
  open_settings();
  ASSERT_FALSE(HasFatalFailure());
  const std::string sentence =
      "document.querySelector('.settings-discord .setting-row small')?.textContent";
  ASSERT_TRUE(page_eventually(sentence + " === 'Discord est connect\u00e9.'", kWait))
      << page_value(sentence).dump();

  fake_->configure_gateway([](discord_fake::GatewaySettings& s) { s.close_after_start = 4000; });
  ASSERT_TRUE(fake_->act([](discord_fake::GatewayConnection& c) { c.close(4000); }));
  const std::string row =
      "(() => {"
      "  const row = document.querySelector('.settings-discord .setting-row');"
      "  return [row.querySelector('strong').textContent, row.querySelector('small').textContent,"
      "          [...row.querySelectorAll('.button')].map(b => b.textContent)];"
      "})()";
  // Long enough for several of the library's attempts, each a short session.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool restoring = false;
  std::vector<std::string> contradictions;
  std::vector<std::string> flips;
  for (int sample = 0; sample < 600 && std::chrono::steady_clock::now() < end; ++sample) {
    const nlohmann::json shown = page_value(row);
    if (!shown.is_array() || shown.size() != 3) continue;
    const bool disconnect_offered =
        shown[2].is_array() && std::count(shown[2].begin(), shown[2].end(),
                                          nlohmann::json("D\u00e9connecter Discord")) > 0;
    if (shown[0] == "Discord non connect\u00e9" && disconnect_offered) {
      contradictions.push_back(shown.dump());
    }
    if (shown[1] == "Restauration de la session Discord\u2026") {
      restoring = true;
    } else if (restoring && shown[1] == "Discord est connect\u00e9.") {
      flips.push_back(shown.dump());
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(restoring) << "the lost session was never shown as being restored";
  EXPECT_EQ(contradictions, std::vector<std::string>{});
  EXPECT_EQ(flips, std::vector<std::string>{});
  keep_screenshot("settings-sessions-ending");

  fake_->configure_gateway([](discord_fake::GatewaySettings& s) { s.close_after_start = 0; });
  EXPECT_TRUE(page_eventually(sentence + " === 'Discord est connect\u00e9.'", kWait))
      << page_value(sentence).dump();
  EXPECT_TRUE(browser_.Urls().empty()) << browser_.Urls().front();
}

}  // namespace
}  // namespace program_e2e
