// Readers of the bridge's texts and of the chat commands' arguments, and the chat writers.
#include <string>

#include <gtest/gtest.h>

#include "discord/models/chat_inputs.h"
#include "discord/models/chat_records.h"
#include "discord/models/chat_results.h"

namespace discord::models {
namespace {

// A complete user with the optional avatar present; it serves alone and nested in friend_text.
constexpr const char* kUser =
    R"({"id":"80351110224678912","username":"nelly","displayName":"Nelly","avatarUrl":"https://cdn/a.png","isBot":false})";

// Pastes its arguments in unescaped. `extra` lands just before the closing brace, so it must start
// with a comma, as in `,"presence":"idle"`.
std::string friend_text(std::string_view presence, std::string_view kind = "discord",
                        std::string_view extra = "") {
  return std::string(R"({"user":)") + kUser + R"(,"relationshipKind":")" + std::string(kind) +
         R"(","presence":")" + std::string(presence) + R"(","isFavorite":false)" +
         std::string(extra) + "}";
}

TEST(DiscordUserReadTest, AvatarUrlMayBeAbsentOrNullOtherKeysAreRequired) {
  // The key is left out here and null in the next text; both must give an empty optional.
  auto absent =
      read_current_user_text(R"({"id":"1","username":"u","displayName":"U","isBot":false})");
  // The first test is for a readable text, the second for a user in it; both are needed before the
  // double dereference below.
  ASSERT_TRUE(absent && *absent);
  EXPECT_EQ((*absent)->avatar_url, std::nullopt);
  auto null = read_current_user_text(
      R"({"id":"1","username":"u","displayName":"U","avatarUrl":null,"isBot":false})");
  ASSERT_TRUE(null && *null);
  EXPECT_EQ((*null)->avatar_url, std::nullopt);
  auto full = read_current_user_text(kUser);
  ASSERT_TRUE(full && *full);
  // is_bot is not named here, so its default of false is what the parsed value is compared with.
  EXPECT_EQ(**full, (DiscordUser{.id = "80351110224678912",
                                 .username = "nelly",
                                 .display_name = "Nelly",
                                 .avatar_url = "https://cdn/a.png"}));
  // A text of null is a success without a user, and the line ending after it is allowed white
  // space.
  auto none = read_current_user_text("null\r\n");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);

  // A null message means that only the refusal is checked, not its wording. Those two rows fail as
  // JSON texts, one for content after the value and one for having no value, while the others fail
  // on the record's shape.
  const struct {
    const char* text;
    const char* message;
  } refused[] = {
      {R"({"id":"1","username":"u","displayName":"U"})", "missing field `isBot`"},
      {R"({"id":1,"username":"u","displayName":"U","isBot":false})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"1","id":"2","username":"u","displayName":"U","isBot":false})",
       "duplicate field `id`"},
      {"{}", "missing field `id`"},
      {"[]", "invalid type: sequence, expected struct DiscordUser"},
      {"null x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : refused) {
    // The duplicate `id` row must fail although either value alone would do: a repeated key is an
    // error, not a case of the last one winning.
    auto user = read_current_user_text(c.text);
    ASSERT_FALSE(user) << c.text;
    if (c.message) {
      EXPECT_EQ(user.error().message, c.message) << c.text;
    }
  }
}

TEST(DiscordFriendReadTest, EnumerationWordsAreExactAndOneBadFriendRefusesTheList) {
  // Spelled out instead of taken from kPresenceWords, so that a table out of step with the
  // enumeration makes the test fail.
  const std::pair<const char*, DiscordPresence> presences[] = {
      {"online", DiscordPresence::online},
      {"idle", DiscordPresence::idle},
      {"doNotDisturb", DiscordPresence::doNotDisturb},
      {"offline", DiscordPresence::offline},
      {"unknown", DiscordPresence::unknown}};
  for (const auto& [word, presence] : presences) {
    auto friends = read_friends_text("[" + friend_text(word, "discordAndGame") + "]");
    ASSERT_TRUE(friends) << word;
    ASSERT_EQ(friends->size(), 1u);
    EXPECT_EQ((*friends)[0].presence, presence);
    EXPECT_EQ((*friends)[0].relationship_kind, DiscordRelationshipKind::discordAndGame);
  }
  // Matching is case-sensitive, and near synonyms such as "dnd" for "doNotDisturb" are not
  // accepted.
  for (const char* bad : {"Online", "ONLINE", "away", "dnd"}) {
    // The first friend is valid, so a reader that merely skipped bad elements would return a list
    // of one and fail here.
    auto friends = read_friends_text("[" + friend_text("online") + "," + friend_text(bad) + "]");
    ASSERT_FALSE(friends) << bad;
    EXPECT_NE(friends.error().message.find("unknown variant"), std::string::npos);
  }
  // The relationship word is held to its table just as strictly as the presence word.
  EXPECT_FALSE(read_friends_text("[" + friend_text("online", "friend") + "]"));
  // Only `isFavorite` is missing: it has a default in the struct, yet the key is still required.
  EXPECT_FALSE(read_friends_text(
      R"([{"user":{"id":"1","username":"u","displayName":"U","isBot":false},"relationshipKind":"game","presence":"idle"}])"));
  // A repeated key inside a nested record is refused too.
  EXPECT_FALSE(
      read_friends_text("[" + friend_text("online", "game", R"(,"presence":"idle")") + "]"));
}

TEST(DiscordFriendReadTest, ExtraKeysAreDroppedAndNotWrittenBack) {
  // The unknown key holds an object, so a whole nested value has to be skipped, not just a plain
  // one.
  auto friends = read_friends_text("[" + friend_text("idle", "game", R"(,"note":{"x":1})") + "]\n");
  ASSERT_TRUE(friends);
  // The exact text checks three things at once: the key order, the enumeration words and the
  // absence of `note`.
  EXPECT_EQ(::models::to_json_text((*friends)[0]),
            R"({"user":{"id":"80351110224678912","username":"nelly","displayName":"Nelly",)"
            R"("avatarUrl":"https://cdn/a.png","isBot":false},"relationshipKind":"game",)"
            R"("presence":"idle","isFavorite":false})");
  // No friends is a valid answer and must stay distinct from a failure.
  auto empty = read_friends_text("[]\n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // Unlike the current user, a list may not be null; nor may anything but white space follow it.
  EXPECT_FALSE(read_friends_text("null"));
  EXPECT_FALSE(read_friends_text("[]x"));
}

TEST(DiscordBridgeTextReadTest, CapabilitiesAndBuildInfo) {
  auto caps = read_capabilities_text(
      R"({"friendsList":true,"directTextMessages":true,"directAttachments":false,"messageHistory":false,"presence":true})");
  ASSERT_TRUE(caps);
  // The two fields left out default to false, matching the false values in the text. Setting a mix
  // of flags helps to catch keys read into the wrong field.
  EXPECT_EQ(*caps, (DiscordCapabilities{
                       .friends_list = true, .direct_text_messages = true, .presence = true}));
  EXPECT_EQ(::models::to_json_text(*caps),
            R"({"friendsList":true,"directTextMessages":true,"directAttachments":false,)"
            R"("messageHistory":false,"presence":true})");
  // A missing flag is refused rather than taken as false.
  EXPECT_FALSE(read_capabilities_text(R"({"friendsList":true})"));

  auto info = read_build_info_text(R"({"mode":"real","sdkVersion":"provided"})");
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (DiscordBuildInfo{"real", "provided"}));
  // The version may be missing, but the check below shows that one of the wrong type is still an
  // error.
  auto bare = read_build_info_text(R"({"mode":"error"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->sdk_version, std::nullopt);
  EXPECT_FALSE(read_build_info_text(R"({"mode":"real","sdkVersion":5})"));
}

TEST(DiscordCommandInputTest, EveryKeyIsRequiredAndExtraKeysAreIgnored) {
  // Shared by the two requests below, so that they differ in the outer keys only.
  const auto upload =
      R"({"draftId":"d","title":"t","description":"","ttlSeconds":3600,"acknowledgeFindings":true})";
  // Holds an empty note and an unknown key, and both are accepted.
  auto request = read_send_drop_request(nlohmann::json::parse(
      std::string(R"({"recipientId":"42","note":"","userConfirmed":true,"extra":1,"upload":)") +
      upload + "}"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->recipient_id, "42");
  EXPECT_EQ(request->upload.ttl_seconds, 3600u);
  EXPECT_TRUE(request->upload.acknowledge_findings);

  // The counterpart of the empty note above: leaving the key out is an error.
  auto no_note = read_send_drop_request(nlohmann::json::parse(
      std::string(R"({"recipientId":"42","userConfirmed":true,"upload":)") + upload + "}"));
  ASSERT_FALSE(no_note);
  EXPECT_EQ(no_note.error().message, "missing field `note`");
  // The message names the outer struct, which tells the caller which argument had the wrong shape.
  auto not_object = read_send_drop_request(nlohmann::json::parse("[1]"));
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().message,
            "invalid type: sequence, expected struct SendDropToDiscordRequest");

  // Blank content and a missing confirmation pass, because this reader judges types and keys, not
  // whether the message may be sent.
  auto message = read_direct_message_input(
      nlohmann::json::parse(R"({"recipientId":"7","content":"  ","userConfirmed":false})"));
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, (DiscordDirectMessageInput{"7", "  ", false}));
  // A string is not converted to a boolean, whatever it says.
  EXPECT_FALSE(read_direct_message_input(
      nlohmann::json::parse(R"({"recipientId":"7","content":"x","userConfirmed":"yes"})")));

  auto favorite = read_favorite_input(nlohmann::json::parse(R"({"userId":"9","favorite":true})"));
  ASSERT_TRUE(favorite);
  EXPECT_EQ(*favorite, (DiscordFavoriteInput{"9", true}));
  // The flag is not assumed to be false when its key is absent, so a request cannot clear a
  // favourite by omission.
  auto missing = read_favorite_input(nlohmann::json::parse(R"({"userId":"9"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `favorite`");
}

TEST(DiscordResultWriteTest, AbsentValuesAreWrittenAsNull) {
  // The version and the saved-session flag are left unset: the first must be written as null, the
  // second as false. The accented letters must come out as they are, not as escapes.
  DiscordSdkStatus status{.available = true,
                          .configured = true,
                          .build_mode = "real",
                          .application_id_configured = true,
                          .redirect_uri = "http://127.0.0.1/callback",
                          .connection_state = DiscordConnectionState::disconnected,
                          .message = "La bibliothèque Discord est prête à se connecter."};
  EXPECT_EQ(::models::to_json_text(status),
            R"({"available":true,"configured":true,"buildMode":"real","sdkVersion":null,)"
            R"("applicationIdConfigured":true,"redirectUri":"http://127.0.0.1/callback",)"
            R"("connectionState":"disconnected",)"
            R"("message":"La bibliothèque Discord est prête à se connecter.",)"
            R"("sessionSaved":false})");
  EXPECT_EQ(::models::to_json_text(DiscordRateLimitState{}),
            R"({"limited":false,"retryAfterSeconds":null})");
  // A whole number of seconds is written without a decimal point, while the send result below
  // keeps its fraction.
  EXPECT_EQ(::models::to_json_text(DiscordRateLimitState{true, 13}),
            R"({"limited":true,"retryAfterSeconds":13})");
  EXPECT_EQ(::models::to_json_text(DiscordSendResult{"99", 0.5}),
            R"({"messageId":"99","retryAfterSeconds":0.5})");
  EXPECT_EQ(::models::to_json_text(DiscordSendResult{"99", std::nullopt}),
            R"({"messageId":"99","retryAfterSeconds":null})");

  // A failed send: `sent` stays at its default, and the missing message id and upload still appear
  // as null keys.
  SendDropToDiscordOutcome failed{.recipient_id = "42",
                                  .recipient_display_name = "Nelly",
                                  .error_code = "DISCORD_NOT_CONNECTED",
                                  .error_message = "m"};
  EXPECT_EQ(::models::to_json_text(failed),
            R"({"sent":false,"recipientId":"42","recipientDisplayName":"Nelly","messageId":null,)"
            R"("upload":null,"errorCode":"DISCORD_NOT_CONNECTED","errorMessage":"m"})");
  // A successful send with no display name set. That field is written as an empty string, whereas
  // the unset error fields become null.
  SendDropToDiscordOutcome sent{
      .sent = true,
      .recipient_id = "42",
      .message_id = "5",
      .upload = ::models::UploadResult{.history_id = "h",
                                       .service = ::models::UploadServiceKind::gofile,
                                       .remote_id = "r",
                                       .share_url = "https://x"}};
  // The nested upload follows the same rule: its unset expiry is null and its unset flag is false.
  EXPECT_EQ(::models::to_json_text(sent),
            R"({"sent":true,"recipientId":"42","recipientDisplayName":"","messageId":"5",)"
            R"("upload":{"historyId":"h","service":"gofile","fallbackUsed":false,"remoteId":"r",)"
            R"("shareUrl":"https://x","expiresAt":null},"errorCode":null,"errorMessage":null})");
}

TEST(DiscordConnectionStateTest, BridgeNumbersOutsideOneToSixAreSdkUnavailable) {
  // 0 and 7 sit just outside the accepted range, and -1 covers negative numbers, which would
  // otherwise be cast to a value with no word.
  EXPECT_EQ(connection_state_from_bridge(0), DiscordConnectionState::sdkUnavailable);
  EXPECT_EQ(connection_state_from_bridge(7), DiscordConnectionState::sdkUnavailable);
  EXPECT_EQ(connection_state_from_bridge(-1), DiscordConnectionState::sdkUnavailable);
  EXPECT_EQ(connection_state_from_bridge(3), DiscordConnectionState::connected);
  // Goes from number to word, so it also catches a word table shifted against the enumeration.
  EXPECT_EQ(to_string(connection_state_from_bridge(5)), "rateLimited");
  EXPECT_EQ(to_string(connection_state_from_bridge(6)), "error");
}

}  // namespace
}  // namespace discord::models
