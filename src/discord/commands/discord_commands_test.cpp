// The direct text command and send-a-drop against a real application state (SQLite file, drafts
// folder), the HTTPS fakes of the upload services and the fake native bridge.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "commands/drafts.h"
#include "commands/test_state.h"
#include "discord/client.h"
#include "discord/commands/direct_text.h"
#include "discord/commands/send_drop_command.h"
#include "discord/commands/send_text_command.h"
#include "discord/testing/fake_bridge.h"
#include "secrets/memory_credential_store.h"
#include "support/test_pki.h"
#include "upload_fakes/gofile_fake.h"
#include "upload_fakes/service_hosts.h"
#include "upload_fakes/tolvane_fake.h"

namespace commands {
namespace {

using namespace std::chrono_literals;
using discord::testing::BridgeCall;
using discord::testing::BridgeEvent;
using discord::testing::FakeBridge;

constexpr const char* kSecret = "ghp_aB3dE5gH7jK9mN1pQ2sTuV4wX6yZ8a0bC1dE";  // critical finding

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DirectTextContentTest, OnlyASingleTextSourceTravelsAsText) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("parvela-direct-text-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  write_file(folder / "notes.txt", "bonjour");
  write_file(folder / "limit.txt", std::string(kDirectTextFileLimit, 'x'));
  write_file(folder / "over.txt", std::string(kDirectTextFileLimit + 1, 'x'));
  write_file(folder / "latin1.txt", "caf\xe9");

  const auto file_draft = [&](const char* name, models::DraftKind kind, bool is_text) {
    models::StoredDraft stored;
    stored.draft.kind = kind;
    stored.draft.entries = {{.name = name, .is_text = is_text}};
    stored.sources = {{models::DraftSource::File{folder / name, name}}};
    return stored;
  };
  models::StoredDraft text;
  text.draft.entries = {{.name = "snippet.txt", .is_text = true}};
  text.sources = {{models::DraftSource::Text{"snippet.txt", "hello"}}};
  EXPECT_EQ(direct_text_content(text).value(), "hello");
  EXPECT_EQ(direct_text_content(file_draft("notes.txt", models::DraftKind::file, true)).value(),
            "bonjour");
  // The kind does not matter: a folder of one text file is a text.
  EXPECT_EQ(direct_text_content(file_draft("notes.txt", models::DraftKind::folder, true)).value(),
            "bonjour");
  EXPECT_EQ(direct_text_content(file_draft("notes.txt", models::DraftKind::file, false)).value(),
            std::nullopt);
  EXPECT_EQ(
      direct_text_content(file_draft("limit.txt", models::DraftKind::file, true))->value().size(),
      kDirectTextFileLimit);
  auto over = direct_text_content(file_draft("over.txt", models::DraftKind::file, true));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code(), "TEXT_LIMIT");
  EXPECT_EQ(
      direct_text_content(file_draft("latin1.txt", models::DraftKind::file, true)).error().code(),
      "NOT_UTF8");
  EXPECT_EQ(
      direct_text_content(file_draft("gone.txt", models::DraftKind::file, true)).error().code(),
      "IO_ERROR");

  models::StoredDraft two = text;
  two.sources.push_back(two.sources.front());
  two.draft.entries.push_back(two.draft.entries.front());
  EXPECT_EQ(direct_text_content(two).value(), std::nullopt);
  std::filesystem::remove_all(folder);
}

class DiscordCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PARVELA_DISCORD_APPLICATION_ID");
    unsetenv("PARVELA_DISCORD_REDIRECT_URI");
    make_client(10s);
  }

  void make_client(std::chrono::milliseconds send_timeout) {
    discord_.reset();
    auto client = discord::client::DiscordClient::create(
        state_.app_handle(), std::make_shared<secrets::MemoryCredentialStore>(),
        {.send_timeout = send_timeout});
    ASSERT_TRUE(client);
    discord_ = *client;
    fake_ = FakeBridge::latest();
    fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
    fake_->set_text(
        FakeBridge::Text::friends,
        R"([{"user":{"id":"123","username":"nelly","displayName":"Nelly","isBot":false},)"
        R"("relationshipKind":"discord","presence":"online","isFavorite":false}])");
    fake_->answer_sends([](const BridgeCall& call) {
      return BridgeEvent{4, R"({"requestId":")" + call.args[2] + R"(","messageId":"900"})"};
    });
  }

  std::string text_draft(const std::string& text) {
    auto draft = create_draft_from_text(state_.state(), text, std::nullopt);
    EXPECT_TRUE(draft) << draft.error();
    return draft ? draft->id : "";
  }

  std::string file_draft(const std::string& name, const std::string& bytes) {
    write_file(state_.folder() / name, bytes);
    auto draft = create_draft_from_paths(state_.state(), {(state_.folder() / name).string()});
    EXPECT_TRUE(draft) << draft.error();
    return draft ? draft->id : "";
  }

  discord::models::SendDropToDiscordRequest request(std::string draft_id, std::string note = "",
                                                    bool acknowledged = false) {
    return {.recipient_id = "123",
            .note = std::move(note),
            .user_confirmed = true,
            .upload = {std::move(draft_id), " Notes ", "", 3600, acknowledged}};
  }

  tl::expected<discord::models::SendDropToDiscordOutcome, error::AppError> send(
      const discord::models::SendDropToDiscordRequest& r) {
    return send_drop_to_discord_friend(r, state_.app_handle(), state_.state(), *discord_);
  }

  std::vector<discord::models::DiscordSendHistoryItem> rows() {
    return (*state_.state()->database.lock())->discord_sends().value();
  }

  void set_scanner(bool enabled) {
    auto database = state_.state()->database.lock();
    auto settings = (*database)->load_settings().value();
    settings.scanner_enabled = enabled;
    ASSERT_TRUE((*database)->save_settings(settings));
  }

  std::string sent_text(std::size_t i = 0) { return fake_->calls("send_text").at(i).args[1]; }

  test_support::ScopedTrust trust_;  // before any thread of the state starts
  upload_fakes::FakeTolvane tolvane_;
  upload_fakes::FakeGoFile gofile_;
  testing::TestState state_{upload_fakes::service_hosts(tolvane_, gofile_)};
  std::shared_ptr<discord::client::DiscordClient> discord_;
  FakeBridge* fake_ = nullptr;
};

TEST_F(DiscordCommandsTest, DirectTextIsConfirmedNeutralisedAndLimited) {
  using Input = discord::models::DiscordDirectMessageInput;
  auto unconfirmed = discord_send_text(Input{"123", "hi", false}, *discord_);
  ASSERT_FALSE(unconfirmed);
  EXPECT_EQ(unconfirmed.error().code(), "DISCORD_CONFIRMATION_REQUIRED");
  EXPECT_EQ(unconfirmed.error().message(), "Confirm the selected Discord friend before sending.");
  for (const std::string& content : {std::string(), std::string(1995, 'x') + "@here"}) {
    auto refused = discord_send_text(Input{"123", content, true}, *discord_);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "DISCORD_MESSAGE_TOO_LONG");
  }
  EXPECT_TRUE(fake_->calls("send_text").empty());

  auto blanks = discord_send_text(Input{"123", "   ", true}, *discord_);
  ASSERT_TRUE(blanks);
  EXPECT_EQ(blanks->message_id, "900");
  EXPECT_EQ(sent_text(), "   ");
  // Not a friend: the chat service decides.
  ASSERT_TRUE(discord_send_text(Input{"777", "@everyone <@1>", true}, *discord_));
  EXPECT_EQ(fake_->calls("send_text").at(1).args[0], "777");
  EXPECT_EQ(sent_text(1), "@\u200Beveryone <@\u200B1>");
}

TEST_F(DiscordCommandsTest, ShortTextDraftIsSentAsTheMessageAndRecorded) {
  const std::string text(1600, 'x');
  auto outcome = send(request(text_draft(text), " merci "));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(::models::to_json_text(*outcome),
            R"({"sent":true,"recipientId":"123","recipientDisplayName":"Nelly","messageId":"900",)"
            R"("upload":null,"errorCode":null,"errorMessage":null})");
  EXPECT_EQ(sent_text(), "Shared `Notes` via Parvela\n\n```text\n" + text + "\n```\n\nNote: merci");
  EXPECT_EQ(tolvane_.count("create"), 0);

  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  const auto& row = stored[0];
  EXPECT_EQ(row.id.size(), 36u);
  EXPECT_EQ(row.upload_history_id, std::nullopt);
  EXPECT_EQ(row.recipient_id, "123");
  EXPECT_EQ(row.recipient_display_name, "Nelly");
  EXPECT_EQ(row.content_kind, "text");
  EXPECT_EQ(row.display_name, "Notes");
  EXPECT_EQ(row.size, 1600u);
  EXPECT_EQ(row.upload_service, std::nullopt);
  EXPECT_EQ(row.remote_id, std::nullopt);
  EXPECT_EQ(row.status, "sent");
  EXPECT_EQ(row.message_id, "900");
  EXPECT_TRUE(row.created_at.ends_with("+00:00"));
  EXPECT_EQ(row.scan_status, "clear");
  EXPECT_EQ(row.error_code, std::nullopt);
}

TEST_F(DiscordCommandsTest, LongerTextIsUploadedAndItsLinkSent) {
  auto outcome = send(request(text_draft(std::string(1601, 'x'))));
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(outcome->sent);
  ASSERT_TRUE(outcome->upload);
  EXPECT_EQ(tolvane_.count("create"), 1);
  const std::string message = sent_text();
  EXPECT_TRUE(message.starts_with("Shared `Notes` via Parvela\n1601 bytes")) << message;
  EXPECT_TRUE(message.ends_with("\n" + outcome->upload->share_url)) << message;
  if (outcome->upload->expires_at) {
    EXPECT_NE(message.find(" \u00B7 expires " + *outcome->upload->expires_at), std::string::npos);
  }
  const auto row = rows().at(0);
  EXPECT_EQ(row.status, "sent");
  EXPECT_EQ(row.upload_history_id, outcome->upload->history_id);
  EXPECT_EQ(row.upload_service, "tolvane");
  EXPECT_EQ(row.remote_id, outcome->upload->remote_id);
  EXPECT_EQ(row.size, 1601u);
}

TEST_F(DiscordCommandsTest, FileDraftWhileDisconnectedIsUploadedAndRecordedAsNotSent) {
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  auto outcome = send(request(file_draft("photo.png", "\x89PNG\r\n\x1a\n0000")));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->sent);
  ASSERT_TRUE(outcome->upload);
  EXPECT_EQ(outcome->error_code, "DISCORD_NOT_CONNECTED");
  EXPECT_EQ(outcome->error_message,
            "Connect Discord before selecting a friend or sending a message.");
  EXPECT_EQ(outcome->message_id, std::nullopt);
  const auto row = rows().at(0);
  EXPECT_EQ(row.status, "uploaded-dm-failed");
  EXPECT_EQ(row.error_code, "DISCORD_NOT_CONNECTED");
  EXPECT_EQ(row.content_kind, "file");
  EXPECT_EQ(row.upload_history_id, outcome->upload->history_id);
  EXPECT_TRUE(fake_->calls("send_text").empty());
}

TEST_F(DiscordCommandsTest, TextFileDraftIsSentAsTextWithoutUpload) {
  auto outcome = send(request(file_draft("notes.txt", "bonjour")));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->sent);
  EXPECT_EQ(tolvane_.count("create"), 0);
  EXPECT_NE(sent_text().find("```text\nbonjour\n```"), std::string::npos);
  EXPECT_EQ(rows().at(0).content_kind, "file");
  EXPECT_EQ(rows().at(0).upload_service, std::nullopt);
}

TEST_F(DiscordCommandsTest, UnansweredSendIsRecordedAsTimedOut) {
  make_client(300ms);
  fake_->answer_sends([](const BridgeCall&) { return std::optional<BridgeEvent>(); });
  auto outcome = send(request(text_draft("hello")));
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->sent);
  EXPECT_EQ(outcome->error_code, "DISCORD_SEND_TIMEOUT");
  EXPECT_EQ(rows().at(0).status, "failed");
  EXPECT_EQ(rows().at(0).error_code, "DISCORD_SEND_TIMEOUT");
}

TEST_F(DiscordCommandsTest, NullByteInATextDraftIsARecordedFailure) {
  auto outcome = send(request(text_draft(std::string("a\0b", 3))));
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->error_code, "DISCORD_INVALID_INPUT");
  EXPECT_EQ(outcome->error_message, "Discord message contains a null byte.");
  EXPECT_EQ(rows().at(0).status, "failed");
}

TEST_F(DiscordCommandsTest, FailuresBeforeTheSendWriteNoRow) {
  const std::string draft = text_draft(std::string(1600, 'x'));
  auto too_long = send(request(draft, std::string(500, 'n')));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().code(), "DISCORD_MESSAGE_TOO_LONG");

  auto unconfirmed = request(draft);
  unconfirmed.user_confirmed = false;
  EXPECT_EQ(send(unconfirmed).error().code(), "DISCORD_CONFIRMATION_REQUIRED");

  auto leading_zero = request(draft);
  leading_zero.recipient_id = "0123";
  auto not_found = send(leading_zero);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().code(), "DISCORD_RECIPIENT_NOT_FOUND");
  EXPECT_EQ(not_found.error().message(),
            "The selected user is no longer in the Discord friends list.");

  auto bad_id = request(draft);
  bad_id.recipient_id = "12x";
  EXPECT_EQ(send(bad_id).error().code(), "DISCORD_INVALID_INPUT");
  EXPECT_EQ(send(request("no-such-draft")).error().code(), "DRAFT_NOT_FOUND");

  auto secret = send(request(text_draft(kSecret)));
  ASSERT_FALSE(secret);
  EXPECT_EQ(secret.error().code(), "SECRET_ACK_REQUIRED");

  auto huge = send(request(file_draft("big.txt", std::string(kDirectTextFileLimit + 1, 'x'))));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().code(), "TEXT_LIMIT");

  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(fake_->calls("send_text").empty());
  EXPECT_EQ(tolvane_.count("create"), 0);
}

TEST_F(DiscordCommandsTest, FindingsAreAcknowledgedOrIgnoredWithTheScannerOff) {
  auto acknowledged = send(request(text_draft(kSecret), "", true));
  ASSERT_TRUE(acknowledged) << acknowledged.error();
  EXPECT_EQ(rows().at(0).scan_status, "acknowledged");

  set_scanner(false);
  auto unchecked = send(request(text_draft(kSecret)));
  ASSERT_TRUE(unchecked) << unchecked.error();
  EXPECT_TRUE(unchecked->sent);
  EXPECT_EQ(rows().at(0).scan_status, "acknowledged");
  EXPECT_EQ(rows().at(1).scan_status, "acknowledged");
}

}  // namespace
}  // namespace commands
