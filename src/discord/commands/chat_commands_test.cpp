// The chat commands that read or drive the Discord side, over a real application state and the
// fake native bridge.
#include "discord/commands/chat_commands.h"

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/test_state.h"
#include "discord/testing/fake_bridge.h"
#include "secrets/memory_credential_store.h"

namespace commands {
namespace {

using discord::testing::FakeBridge;

class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PARVELA_DISCORD_APPLICATION_ID");
    unsetenv("PARVELA_DISCORD_REDIRECT_URI");
    auto client = discord::client::DiscordClient::create(
        state_.app_handle(), std::make_shared<secrets::MemoryCredentialStore>());
    ASSERT_TRUE(client);
    discord_ = *client;
    fake_ = FakeBridge::latest();
    fake_->set_text(FakeBridge::Text::friends,
                    R"([{"user":{"id":"1","username":"ann","displayName":"Ann","isBot":false},)"
                    R"("relationshipKind":"discord","presence":"offline","isFavorite":false},)"
                    R"({"user":{"id":"42","username":"bob","displayName":"Bob","isBot":false},)"
                    R"("relationshipKind":"game","presence":"online","isFavorite":false}])");
  }

  std::vector<std::string> listed(const std::optional<std::string>& query) {
    auto friends = discord_list_friends(query, state_.state(), *discord_);
    EXPECT_TRUE(friends) << friends.error();
    std::vector<std::string> out;
    if (friends) {
      for (const auto& f : *friends) out.push_back(f.user.id + (f.is_favorite ? "*" : ""));
    }
    return out;
  }

  testing::TestState state_;
  std::shared_ptr<discord::client::DiscordClient> discord_;
  FakeBridge* fake_ = nullptr;
};

TEST_F(ChatCommandsTest, FriendsAreMarkedFromTheStoredFavouritesAndSorted) {
  EXPECT_EQ(listed(std::nullopt), (std::vector<std::string>{"42", "1"}));
  ASSERT_TRUE(discord_set_favorite({"1", true}, state_.state()));
  ASSERT_TRUE(discord_set_favorite({"1", true}, state_.state()));   // set twice: no change
  ASSERT_TRUE(discord_set_favorite({"7", false}, state_.state()));  // clearing an unset one
  EXPECT_EQ(listed(std::nullopt), (std::vector<std::string>{"1*", "42"}));
  EXPECT_EQ(listed("  "), (std::vector<std::string>{"1*", "42"}));
  EXPECT_EQ(listed("BO"), (std::vector<std::string>{"42"}));

  // Stored exactly as written: "0042" is not friend 42.
  ASSERT_TRUE(discord_set_favorite({"0042", true}, state_.state()));
  EXPECT_EQ(listed(std::nullopt), (std::vector<std::string>{"1*", "42"}));
}

TEST_F(ChatCommandsTest, FavouriteIdsAreCheckedBeforeAnythingIsWritten) {
  const std::pair<const char*, const char*> refused[] = {
      {"0", "Discord ID cannot be zero."},
      {"12a", "Discord IDs must be non-empty decimal strings."},
      {"", "Discord IDs must be non-empty decimal strings."},
      {"18446744073709551616", "Discord ID is outside the 64-bit range."},
  };
  for (const auto& [id, message] : refused) {
    auto result = discord_set_favorite({id, true}, state_.state());
    ASSERT_FALSE(result) << id;
    EXPECT_EQ(result.error().code(), "DISCORD_INVALID_INPUT");
    EXPECT_EQ(result.error().message(), message);
  }
  EXPECT_TRUE((*state_.state()->database.lock())->discord_favorites().value().empty());
}

TEST_F(ChatCommandsTest, RefreshAsksTheBridgeOnlyWhenConnected) {
  auto refused = discord_refresh_friends(state_.state(), *discord_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "DISCORD_NOT_CONNECTED");
  EXPECT_TRUE(fake_->calls("refresh_friends").empty());

  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  auto listed = discord_refresh_friends(state_.state(), *discord_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_EQ(fake_->calls("refresh_friends").size(), 1u);
}

TEST_F(ChatCommandsTest, OpeningInTheDesktopAppIsOnlyAskedFor) {
  ASSERT_TRUE(discord_open_social_settings(*discord_));
  EXPECT_EQ(fake_->calls("open_social_settings").size(), 1u);
  fake_->refuse("open_social_settings");
  auto refused = discord_open_social_settings(*discord_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "DISCORD_NATIVE_ERROR");
  EXPECT_EQ(refused.error().message(), "Discord Connected Games settings could not be opened.");

  ASSERT_TRUE(discord_open_message_in_discord("900", *discord_));
  EXPECT_EQ(discord_open_message_in_discord("x", *discord_).error().code(),
            "DISCORD_INVALID_INPUT");
  EXPECT_EQ(discord_sdk_status(*discord_)->build_mode, "real");
}

TEST_F(ChatCommandsTest, APoisonedDatabaseLockReadsAndWritesNothing) {
  EXPECT_TRUE(get_discord_send_history(state_.state()).value().empty());
  testing::TestState::poison(state_.state()->database);
  for (const auto& error : {discord_list_friends(std::nullopt, state_.state(), *discord_).error(),
                            discord_set_favorite({"1", true}, state_.state()).error(),
                            get_discord_send_history(state_.state()).error()}) {
    EXPECT_EQ(error.code(), "STATE_LOCK_ERROR");
  }
}

}  // namespace
}  // namespace commands
