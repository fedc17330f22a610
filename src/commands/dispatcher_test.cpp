/*
 * Drives the command table through a TestState and checks what comes back: whether a name is
 * handled, on which thread the answer arrives, and its exact JSON. Most tests use the state's
 * call(), whose optional result is empty for an unhandled name and otherwise holds an ok flag and
 * the parsed value. The thread test dispatches directly with a Resolver of its own, because it
 * must see where the sink runs. The chat tests share a fixture that scripts a fake bridge, so a
 * test sets bridge texts, states or refusals first, then calls commands and inspects the bridge's
 * recorded calls.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/test_state.h"
#include "discord/callback_context.h"
#include "discord/testing/fake_bridge.h"

namespace commands {
namespace {

using discord::testing::BridgeCall;
using discord::testing::BridgeEvent;
using discord::testing::FakeBridge;
using nlohmann::json;
using testing::TestState;

// Compared as a whole object, so an additional member in the answer, such as a context, fails the
// test as surely as a wrong code.
const json kLockError = json::parse(
    R"({"code":"STATE_LOCK_ERROR","message":"The local application state is temporarily unavailable.","recoverable":true})");

// Matching is exact: a different letter case, a trailing space or an empty name must leave the
// invocation unhandled, with no attempt at trimming or folding.
TEST(DispatcherTest, NamesOutsideTheTableAreNotHandled) {
  TestState t;
  // Letter case differs; a space too many; no name at all.
  for (const char* name : {"Get_Bootstrap", "list_history ", "Discord_sdk_status",
                           "discord_list_friends ", "send_drop_to_Discord_friend", ""}) {
    EXPECT_FALSE(t.call(name).has_value()) << name;
  }
  EXPECT_EQ(not_found_message("Get_Bootstrap"), "Command Get_Bootstrap not found");
}

// Pins each listed command to its kind of thread. A main-thread command must have answered by the
// time dispatch() returns; the others must answer from a different thread.
TEST(DispatcherTest, MainCommandsAnswerInlineAndTheOthersOnTheRuntime) {
  TestState t;
  struct Case {
    const char* command;
    json args;
    // True when the answer must come on the dispatching thread before dispatch() returns, false
    // when it must come from another thread.
    bool inline_answer;
  };
  const Case cases[] = {
      {"cancel_upload", {{"jobId", "j"}}, true},
      {"show_quick_drop", json::object(), true},
      {"register_quick_drop_shortcut", {{"shortcut", "Alt+Q"}}, true},
      {"list_history", json::object(), false},   // a task
      {"get_bootstrap", json::object(), false},  // a task over the blocking pool
      {"scan_draft", {{"draftId", "none"}}, false},
      {"discord_sdk_status", json::object(), true},
      {"discord_connect", json::object(), true},
      {"discord_disconnect", json::object(), true},
      {"discord_get_current_user", json::object(), true},
      {"discord_get_capabilities", json::object(), true},
      {"discord_get_rate_limit_state", json::object(), true},
      {"discord_list_friends", json::object(), true},
      {"discord_refresh_friends", json::object(), true},
      {"discord_set_favorite", {{"input", {{"userId", "7"}, {"favorite", true}}}}, true},
      {"get_discord_send_history", json::object(), true},
      {"discord_open_social_settings", json::object(), true},
      {"discord_open_message_in_discord", {{"messageId", "5"}}, true},
      // The sends read their arguments on their own thread too.
      {"discord_send_text", json::object(), false},
      {"send_drop_to_discord_friend", json::object(), false},
  };
  for (const auto& c : cases) {
    // Carries the id of the thread that ran the sink. A promise takes one value only, which fits
    // the one-shot resolver; a new one is made for each case.
    std::promise<std::thread::id> answered_on;
    auto future = answered_on.get_future();
    // The sink ignores the outcome, so a rejection counts as an answer too. That lets cases use
    // unknown ids or empty arguments and still show the thread.
    Resolver resolver(
        [&](bool, std::string) { answered_on.set_value(std::this_thread::get_id()); });
    // The local resolver keeps the channel alive, so a task that lost its own copy would show up
    // as a timeout below, not as a background-task rejection.
    ASSERT_TRUE(t.dispatcher().dispatch({c.command, c.args, resolver}));
    if (c.inline_answer) {
      // A zero wait only polls: an answer that arrives even slightly after dispatch() returned
      // counts as not inline.
      ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.command;
    } else {
      // The 30 seconds are an upper bound; the wait ends as soon as the answer is there.
      ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.command;
    }
    // Checks both directions at once: an inline case needs equal thread ids, any other case needs
    // different ones.
    EXPECT_EQ(future.get() == std::this_thread::get_id(), c.inline_answer) << c.command;
  }
}

// Argument keys are camelCase on the wire. A job_id key must be reported as a missing jobId and
// must leave the registered job running.
TEST(DispatcherTest, CancelWithSnakeCaseKeyIsRefusedAndCancelsNothing) {
  TestState t;
  // The job table gets a copy of this token; both share the cancelled flag, so the test can watch
  // its own copy.
  runtime::CancellationToken token;
  (*t.state()->upload_jobs.lock())->emplace("job-1", token);

  auto refused = t.call("cancel_upload", {{"job_id", "job-1"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "command cancel_upload missing required key jobId");
  EXPECT_FALSE(token.is_cancelled());

  // Unknown ids are a quiet success; the known one fires, twice is harmless.
  for (const char* id : {"nobody", "job-1", "job-1"}) {
    // The first round finds no job, the second cancels job-1 and the third meets a token that has
    // already fired. The answer is the same null in all three.
    auto answer = t.call("cancel_upload", {{"jobId", id}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, nullptr);
  }
  EXPECT_TRUE(token.is_cancelled());
}

// Each case pairs bad arguments with the complete rejection text. Three shapes occur: a top-level
// key that is absent, a value of the wrong type or range, and an object that lacks a field. The
// last two name the top-level argument, even when the bad value sits deeper: a string in
// acknowledgeFindings is reported under `request`.
TEST(DispatcherTest, IllTypedArgumentsAreRefusedBeforeTheBodyRuns) {
  TestState t;
  struct Case {
    const char* command;
    json args;
    // The expected plain-text rejection. It is compared with a JSON string, so an error object
    // from a command body could not match it.
    const char* rejection;
  };
  // An unknown history id would give HISTORY_NOT_FOUND if the body ran.
  const Case cases[] = {
      {"regenerate_link",
       {{"historyId", "h"}, {"ttlSeconds", -1}},
       "invalid args `ttlSeconds` for command `regenerate_link`: invalid value: integer `-1`, "
       "expected u64"},
      {"regenerate_link",
       {{"historyId", "h"}, {"ttlSeconds", 1.5}},
       "invalid args `ttlSeconds` for command `regenerate_link`: invalid type: floating point "
       "`1.5`, expected u64"},
      {"delete_remote", json::object(), "command delete_remote missing required key historyId"},
      {"start_upload",
       {{"request",
         {{"draftId", "d"},
          {"title", "t"},
          {"description", ""},
          {"ttlSeconds", 60},
          {"acknowledgeFindings", "true"}}}},
       "invalid args `request` for command `start_upload`: invalid type: string \"true\", "
       "expected a boolean"},
      {"save_settings",
       {{"settings", {{"locale", "fr"}}}},
       "invalid args `settings` for command `save_settings`: missing field `theme`"},
      {"create_draft_from_paths",
       {{"paths", "/tmp"}},
       "invalid args `paths` for command `create_draft_from_paths`: invalid type: string "
       "\"/tmp\", expected a sequence"},
      // A valid favourite would be stored, a valid message id posted to the bridge.
      {"discord_set_favorite", json::object(),
       "command discord_set_favorite missing required key input"},
      {"discord_set_favorite",
       {{"input", {{"userId", "7"}}}},
       "invalid args `input` for command `discord_set_favorite`: missing field `favorite`"},
      {"discord_set_favorite",
       {{"input", {{"userId", 7}, {"favorite", true}}}},
       "invalid args `input` for command `discord_set_favorite`: invalid type: integer `7`, "
       "expected a string"},
      {"discord_open_message_in_discord",
       {{"message_id", "5"}},
       "command discord_open_message_in_discord missing required key messageId"},
      {"discord_list_friends",
       {{"query", 5}},
       "invalid args `query` for command `discord_list_friends`: invalid type: integer `5`, "
       "expected a string"},
      {"discord_send_text",
       {{"input", {{"recipientId", "1"}, {"content", "hi"}}}},
       "invalid args `input` for command `discord_send_text`: missing field `userConfirmed`"},
      {"send_drop_to_discord_friend",
       {{"request", {{"recipientId", "1"}, {"note", ""}, {"userConfirmed", true}}}},
       "invalid args `request` for command `send_drop_to_discord_friend`: missing field "
       "`upload`"},
  };
  for (const auto& c : cases) {
    auto answer = t.call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, c.rejection);
  }
}

// A lock that reports poisoning must end the command with the one shared error object, whichever
// mutex the command needs first.
TEST(DispatcherTest, PoisonedMutexesAnswerStateLockErrorWithoutContext) {
  TestState t;
  // All three mutexes are poisoned, so the result does not depend on which of them a command locks
  // first.
  TestState::poison(t.state()->database);
  TestState::poison(t.state()->drafts);
  TestState::poison(t.state()->upload_jobs);
  struct Case {
    const char* command;
    json args;
  };
  // The arguments are well formed on purpose: a bad one would be refused with an argument text
  // before the command reached a lock.
  const Case cases[] = {
      {"list_history", json::object()},
      {"get_bootstrap", json::object()},
      {"save_settings",
       {{"settings", json::parse(R"({"locale":"en","theme":"dark","shortcut":"Alt+D",
          "scannerEnabled":true,"scanArchives":false,"historyRetentionDays":30,
          "copyLinkAfterUpload":false})")}}},
      {"delete_remote", {{"historyId", "h"}}},
      {"create_draft_from_text", {{"text", "hello"}}},
      {"scan_draft", {{"draftId", "d"}}},
      {"redact_draft", {{"draftId", "d"}, {"findingIds", {"f"}}}},
      {"cancel_upload", {{"jobId", "j"}}},
  };
  for (const auto& c : cases) {
    auto answer = t.call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok) << c.command;
    EXPECT_EQ(answer->value, kLockError) << c.command;
  }
}

// Follows the window commands to the application handle and back: a show is counted there, a
// shortcut failure comes back as an error object, and both shortcut requests are recorded with
// their fallback.
TEST(DispatcherTest, WindowCommandsGoThroughTheApplicationHandle) {
  TestState t;
  auto shown = t.call("show_quick_drop");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->ok);
  EXPECT_EQ(t.app().quick_drop_shows(), 1);

  // Only the next registration fails; the one after it succeeds again. The internal cause "taken"
  // must not appear in the answer, which the full comparison below checks.
  t.app().fail_next_shortcut(
      error::AppError("SHORTCUT_UNAVAILABLE",
                      "This shortcut is unavailable. Choose another key combination.")
          .internal_cause("taken"));
  auto refused = t.call("register_quick_drop_shortcut",
                        {{"shortcut", "Alt+Q"}, {"fallbackShortcut", "Alt+W"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(
      refused->value,
      json::parse(
          R"({"code":"SHORTCUT_UNAVAILABLE","message":"This shortcut is unavailable. Choose another key combination.","recoverable":true})"));

  // Leaving out fallbackShortcut is allowed and reaches the handle as no value, not as an empty
  // string.
  auto without_fallback = t.call("register_quick_drop_shortcut", {{"shortcut", "Alt+Q"}});
  ASSERT_TRUE(without_fallback);
  EXPECT_TRUE(without_fallback->ok);
  auto requests = t.app().shortcut_requests();
  // Two entries: the refused request was recorded as well, so index 0 is the failed call and index
  // 1 the later one without a fallback.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].fallback, "Alt+W");
  EXPECT_EQ(requests[1].fallback, std::nullopt);
}

// The chat client of a TestState runs over the fake bridge it created last.
class DispatcherChatTest : public ::testing::Test {
 protected:
  // The environment variables are cleared before the TestState is built, so settings of the
  // machine running the tests cannot influence it. The bridge is fetched after that, since
  // latest() gives the one created last. Neither friend is marked as a favourite in the bridge's
  // list, so a favourite in an answer must come from the application's own store.
  void SetUp() override {
    ::unsetenv("PARVELA_DISCORD_APPLICATION_ID");
    ::unsetenv("PARVELA_DISCORD_REDIRECT_URI");
    t_ = std::make_unique<TestState>();
    fake_ = FakeBridge::latest();
    ASSERT_NE(fake_, nullptr);
    fake_->set_text(FakeBridge::Text::friends,
                    R"([{"user":{"id":"1","username":"ann","displayName":"Ann","isBot":false},)"
                    R"("relationshipKind":"discord","presence":"online","isFavorite":false},)"
                    R"({"user":{"id":"42","username":"bob","displayName":"Bob","isBot":false},)"
                    R"("relationshipKind":"game","presence":"offline","isFavorite":false}])");
  }

  // The answer's value; the test fails when the call was rejected.
  json ok(const std::string& command, const json& args = json::object()) {
    auto answer = t_->call(command, args);
    // Not a fatal assertion, because those need a function returning void. After a failure the
    // caller still gets a value: null when the name was not handled.
    EXPECT_TRUE(answer && answer->ok) << command << ": " << (answer ? answer->value.dump() : "");
    return answer ? answer->value : json();
  }
  // The counterpart of ok(): the call must be handled and rejected, and the rejection's JSON is
  // returned for the test to compare.
  json refused(const std::string& command, const json& args = json::object()) {
    auto answer = t_->call(command, args);
    EXPECT_TRUE(answer && !answer->ok) << command;
    return answer ? answer->value : json();
  }

  // Keeps the order of the answer, so comparing the ids checks the sorting as well as the
  // filtering.
  std::vector<std::string> friend_ids(const json& friends) {
    std::vector<std::string> ids;
    for (const auto& f : friends) ids.push_back(f["user"]["id"]);
    return ids;
  }

  // Reads the credential store directly, past the commands, to tell a session that was really
  // removed from one a status merely leaves out. No value means nothing is saved.
  std::optional<std::string> saved_session() {
    return t_->credentials().get(discord::client::refresh_token_account()).value();
  }

  std::unique_ptr<TestState> t_;
  // Borrowed, not owned by the fixture; set in SetUp once the TestState exists.
  FakeBridge* fake_ = nullptr;
};

// Walks the chat session through one life: sign-in started, sign-in refused, signed in with a
// saved session, then disconnected. The order matters, since each step starts from the bridge
// state the previous one left.
TEST_F(DispatcherChatTest, ConnectAndDisconnectAnswerTheStatusTheyLeave) {
  auto status = ok("discord_connect");
  EXPECT_EQ(status["connectionState"], "authorizing");
  EXPECT_EQ(status["message"], "Autorisation Discord en cours\u2026");
  fake_->drain();
  EXPECT_EQ(fake_->calls("authorize").size(), 1u);

  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);  // the sign-in was denied
  // The bridge now turns down the authorize request itself, so connect must be rejected with the
  // error object and not answer "authorizing" again.
  fake_->refuse("authorize");
  EXPECT_EQ(refused("discord_connect"),
            json::parse(R"({"code":"DISCORD_NATIVE_ERROR",)"
                        R"("message":"Discord authorization could not be started.",)"
                        R"("recoverable":true})"));

  // Signed in: the first status saves the session. The bridge here still holds its token for a
  // moment after disconnect returns; a status right then must not save it again.
  fake_->wipe_tokens_on_return(false);
  // The token is set before the state becomes connected, so the first status that sees the
  // connection finds a token to save.
  fake_->set_text(FakeBridge::Text::refresh_token, "refresh-1");
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  EXPECT_EQ(ok("discord_sdk_status")["message"], "Discord est connecté.");
  EXPECT_EQ(saved_session(), "refresh-1");

  ok("discord_disconnect");
  // This status falls in the window where the bridge still has "refresh-1" although disconnect has
  // returned. Saving it here would bring back the session the user just ended.
  ok("discord_sdk_status");
  EXPECT_EQ(saved_session(), std::nullopt);
  // Once the bridge has worked through the disconnect, the status reports it, and the session must
  // still be absent.
  fake_->drain();
  EXPECT_EQ(ok("discord_sdk_status")["connectionState"], "disconnected");
  EXPECT_EQ(saved_session(), std::nullopt);
}

// Favourites are kept by the application and merged into the bridge's list. The test also covers
// the query filter and a refresh without a connection.
TEST_F(DispatcherChatTest, FriendsCarryStoredFavouritesAndAnEmptyQueryFiltersNothing) {
  EXPECT_EQ(ok("discord_set_favorite", {{"input", {{"userId", "42"}, {"favorite", true}}}}),
            nullptr);
  EXPECT_EQ(refused("discord_set_favorite",
                    {{"input", {{"userId", "0"}, {"favorite", true}}}})["message"],
            "Discord ID cannot be zero.");

  // Four ways of asking for no filter: key absent, null, empty, and blanks only. Each must give
  // the full list.
  for (const json& args :
       {json::object(), json{{"query", nullptr}}, json{{"query", ""}}, json{{"query", "  "}}}) {
    auto friends = ok("discord_list_friends", args);
    // The bridge lists 1 before 42, and 42 is offline while 1 is online; 42 comes first here
    // because it is the favourite.
    EXPECT_EQ(friend_ids(friends), (std::vector<std::string>{"42", "1"})) << args;
    EXPECT_EQ(friends[0]["isFavorite"], true);
    EXPECT_EQ(friends[1]["isFavorite"], false);
  }
  // Upper-case "ANN" finds username "ann", so matching ignores letter case; the favourite 42 does
  // not match and is dropped.
  EXPECT_EQ(friend_ids(ok("discord_list_friends", {{"query", "ANN"}})),
            std::vector<std::string>{"1"});

  // The fixture never sets a connected state, so the refresh is refused before any call reaches
  // the bridge.
  EXPECT_EQ(refused("discord_refresh_friends")["code"], "DISCORD_NOT_CONNECTED");
  EXPECT_TRUE(fake_->calls("refresh_friends").empty());
}

TEST_F(DispatcherChatTest, CachedReadsAndDesktopRequests) {
  // With no user known to the bridge the answer is a successful null, not a rejection.
  EXPECT_EQ(ok("discord_get_current_user"), nullptr);
  fake_->set_text(FakeBridge::Text::current_user,
                  R"({"id":"9","username":"me","displayName":"Me","isBot":false})");
  EXPECT_EQ(ok("discord_get_current_user")["username"], "me");
  EXPECT_EQ(ok("discord_get_capabilities")["friendsList"], true);
  EXPECT_EQ(ok("discord_get_rate_limit_state"),
            json::parse(R"({"limited":false,"retryAfterSeconds":null})"));

  EXPECT_EQ(ok("discord_open_message_in_discord", {{"messageId", "77"}}), nullptr);
  EXPECT_EQ(ok("discord_open_social_settings"), nullptr);
  // The same request succeeded one line earlier, so the rejection below comes from the bridge's
  // refusal alone.
  fake_->refuse("open_social_settings");
  EXPECT_EQ(refused("discord_open_social_settings"),
            json::parse(R"({"code":"DISCORD_NATIVE_ERROR",)"
                        R"("message":"Discord Connected Games settings could not be opened.",)"
                        R"("recoverable":true})"));
  const std::vector<BridgeCall> opened = {{"open_message", {"77"}}};
  // Comparing the whole list proves that exactly one message was opened and that its id arrived
  // unchanged as text.
  EXPECT_EQ(fake_->calls("open_message"), opened);
}

// Sends one plain text and one drop, both answered by the fake bridge, then checks that the
// history holds the drop only.
TEST_F(DispatcherChatTest, SendsAreAnsweredAndEveryDropSendIsInTheHistory) {
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  // Plays the remote side: each send is answered with an event that echoes the call's third
  // argument as requestId, so the waiting command can match the event to its own send.
  fake_->answer_sends([](const BridgeCall& call) {
    return BridgeEvent{4, R"({"requestId":")" + call.args[2] + R"(","messageId":"900"})"};
  });

  auto sent = ok("discord_send_text",
                 {{"input", {{"recipientId", "42"}, {"content", "hi"}, {"userConfirmed", true}}}});
  EXPECT_EQ(sent["messageId"], "900");

  // The drop refers to a draft by id, so a real draft has to exist before the send.
  auto draft = ok("create_draft_from_text", {{"text", "hello there"}});
  auto outcome = ok("send_drop_to_discord_friend", {{"request",
                                                     {{"recipientId", "42"},
                                                      {"note", ""},
                                                      {"userConfirmed", true},
                                                      {"upload",
                                                       {{"draftId", draft["id"]},
                                                        {"title", "Notes"},
                                                        {"description", ""},
                                                        {"ttlSeconds", 3600},
                                                        {"acknowledgeFindings", false}}}}}});
  EXPECT_EQ(outcome["sent"], true);
  // The request names only id 42; the display name is looked up in the friends list set up by the
  // fixture.
  EXPECT_EQ(outcome["recipientDisplayName"], "Bob");
  EXPECT_EQ(outcome["upload"], nullptr);

  auto history = ok("get_discord_send_history");
  // One row after two sends: the plain text left none, although its answer carried the same
  // message id.
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["recipientId"], "42");
  EXPECT_EQ(history[0]["status"], "sent");
  EXPECT_EQ(history[0]["messageId"], "900");
}

}  // namespace
}  // namespace commands
