// The program's Discord screen over the real chat bridge and libvelmora, against the Discord fake
// answering for the service's real host names inside a private network namespace
// (tests/discord_fake/run_in_namespace.sh): a saved session resumes, the friends show, a typed
// snippet is sent to one of them as a drop and the history screen lists the send.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "discord_fake/discord_fake.h"
#include "discord_fake/discord_pki.h"
#include "discord_fake/ready_payloads.h"
#include "discord_fake/shipped_addresses.h"
#include "program_fixture.h"
#include "secrets/credential_store.h"
#include "secrets/system_credential_store.h"

namespace program_e2e {
namespace {

using std::chrono::milliseconds;
// Generous: the program runs under the sanitizers on a loaded machine.
constexpr auto kWait = milliseconds(30000);

const std::string kSnippet = "Release checklist: tag, build, announce.\n";
const std::string kSessionAccount = secrets::credential_account("discord-chat", "refresh-token");

class DiscordScreenTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (!discord_fake::inside_private_namespace()) {
      GTEST_SKIP() << "runs only inside tests/discord_fake/run_in_namespace.sh";
    }
    ProgramTest::SetUp();
    fake_ = discord_fake::start_at_shipped_addresses();
    set_env("SSL_CERT_FILE", discord_fake::discord_service_pki().ca_certificate.string());
  }
  void TearDown() override {
    if (!fake_) return;
    ProgramTest::TearDown();
    (void)keychain_.remove(kSessionAccount);
  }

  // Runs `script` (an expression) in the page; its value, or null when it failed.
  nlohmann::json page_value(const std::string& script) {
    return await_in_page(script).value("ok", nlohmann::json());
  }

  // Presses the sidebar entry `index` (0 new drop, 1 history, 2 Discord).
  void open_screen(int index) {
    ASSERT_TRUE(page_eventually("document.querySelectorAll('nav button').length === 3", kWait));
    ASSERT_TRUE(await_in_page("document.querySelectorAll('nav button')[" + std::to_string(index) +
                              "].click()")
                    .contains("ok"));
  }

  secrets::SystemCredentialStore keychain_;
  std::unique_ptr<discord_fake::DiscordFake> fake_;
};

TEST_F(DiscordScreenTest, ASavedSessionShowsTheFriendsAndADropSentIsInTheHistory) {
  ASSERT_TRUE(keychain_.set(kSessionAccount, "saved-refresh"));
  start_session();
  ASSERT_FALSE(HasFatalFailure());
  switch_to_window("main");
  ASSERT_FALSE(HasFatalFailure());

  // The chat side answers from the start: no banner, and the saved session is refreshed.
  ASSERT_TRUE(page_eventually("document.querySelector('#root').childElementCount > 0", kWait));
  EXPECT_EQ(page_value("document.querySelector('.error-banner') === null"), true)
      << page_value("document.querySelector('.error-banner').textContent").dump();
  const auto refresh = fake_->wait_for_request("POST", "/oauth2/token", kWait);
  ASSERT_TRUE(refresh) << "the saved session was never refreshed";
  EXPECT_NE(refresh->body.find("refresh_token=saved-refresh"), std::string::npos) << refresh->body;

  // A short snippet, scanned clear, to send as the message itself.
  prepare_typed_text(kSnippet);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(page_eventually("document.querySelector('.scan-state--clear') !== null", kWait))
      << "the scan never came back clear";

  // The Discord screen lists the fake's friends (their order follows presence, not asked here).
  open_screen(2);
  ASSERT_FALSE(HasFatalFailure());
  const std::string friend_names =
      "[...document.querySelectorAll('.discord-friend-row small')]"
      ".map(s => s.textContent.split(' · ')[0]).sort()";
  ASSERT_TRUE(page_eventually(friend_names + ".length === 3", kWait))
      << page_value("document.querySelector('.discord-page').innerText").dump();
  EXPECT_EQ(page_value(friend_names),
            nlohmann::json::array({"@friend-0", "@friend-1", "@friend-2"}));
  keep_screenshot("discord-friends");

  // Pick friend-1 and send the draft.
  ASSERT_TRUE(await_in_page("[...document.querySelectorAll('.discord-friend-main')]"
                            ".find(b => b.textContent.includes('@friend-1 ')).click()")
                  .contains("ok"));
  ASSERT_TRUE(page_eventually(
      "document.querySelector('.discord-recipient small')?.textContent === '@friend-1'", kWait));
  // The snippet typed on the new drop screen is the draft this screen sends.
  ASSERT_TRUE(page_eventually("document.querySelector('.discord-draft') !== null", kWait))
      << "the typed snippet is not the Discord screen's draft";
  const std::string send_button = "document.querySelector('.discord-send-footer button')";
  ASSERT_TRUE(page_eventually("!" + send_button + ".disabled", kWait)) << "send stayed disabled";
  ASSERT_TRUE(await_in_page(send_button + ".click()").contains("ok"));

  const std::string friend_id = std::to_string(discord_fake::friend_id(1));
  const auto message = fake_->wait_for_request("POST", "/users/" + friend_id + "/messages", kWait);
  ASSERT_TRUE(message) << "the message never reached the service";
  EXPECT_NE(message->json()["content"].asString().find("Release checklist: tag, build, announce."),
            std::string::npos)
      << message->body;
  // The button says the send went through, in either of the page's languages.
  EXPECT_TRUE(
      page_eventually("['Sent', 'Envoyé'].includes(" + send_button + ".textContent)", kWait))
      << page_value(send_button + ".textContent").dump();
  EXPECT_EQ(page_value("document.querySelector('.error-banner') === null"), true)
      << page_value("document.querySelector('.error-banner').textContent").dump();
  keep_screenshot("discord-sent");

  // The history screen lists the send among the recent ones, delivered, with its message.
  open_screen(1);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(
      page_eventually("document.querySelectorAll('.discord-history-row').length === 1", kWait))
      << "the send never reached the history screen";
  const auto row = page_value(
      "(() => {"
      "  const row = document.querySelector('.discord-history-row');"
      "  return {"
      "    title: row.querySelector('strong').textContent,"
      "    recipient: row.querySelector('small').textContent,"
      "    status: row.querySelector('.status-badge').dataset.status,"
      "    open: row.querySelectorAll('button').length"
      "  };"
      "})()");
  EXPECT_EQ(row["title"], "snippet.txt") << row.dump();
  EXPECT_NE(row["recipient"].get<std::string>().find("friend-1 (global)"), std::string::npos)
      << row.dump();
  EXPECT_EQ(row["status"], "available") << row.dump();
  EXPECT_EQ(row["open"], 1) << row.dump();
  keep_screenshot("discord-history");
}

}  // namespace
}  // namespace program_e2e
