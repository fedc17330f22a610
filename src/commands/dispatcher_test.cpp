#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/test_state.h"

namespace commands {
namespace {

using nlohmann::json;
using testing::TestState;

const json kLockError = json::parse(
    R"({"code":"STATE_LOCK_ERROR","message":"The local application state is temporarily unavailable.","recoverable":true})");

TEST(DispatcherTest, NamesOutsideTheTableAreNotHandled) {
  TestState t;
  // Letter case differs; chat commands are not part of the table yet; no name at all.
  for (const char* name : {"Get_Bootstrap", "list_history ", "discord_sdk_status",
                           "discord_list_friends", "send_drop_to_discord_friend", ""}) {
    EXPECT_FALSE(t.call(name).has_value()) << name;
  }
  EXPECT_EQ(not_found_message("Get_Bootstrap"), "Command Get_Bootstrap not found");
}

TEST(DispatcherTest, MainCommandsAnswerInlineAndTheOthersOnTheRuntime) {
  TestState t;
  struct Case {
    const char* command;
    json args;
    bool inline_answer;
  };
  const Case cases[] = {
      {"cancel_upload", {{"jobId", "j"}}, true},
      {"show_quick_drop", json::object(), true},
      {"register_quick_drop_shortcut", {{"shortcut", "Alt+Q"}}, true},
      {"list_history", json::object(), false},   // a task
      {"get_bootstrap", json::object(), false},  // a task over the blocking pool
      {"scan_draft", {{"draftId", "none"}}, false},
  };
  for (const auto& c : cases) {
    std::promise<std::thread::id> answered_on;
    auto future = answered_on.get_future();
    Resolver resolver(
        [&](bool, std::string) { answered_on.set_value(std::this_thread::get_id()); });
    ASSERT_TRUE(t.dispatcher().dispatch({c.command, c.args, resolver}));
    if (c.inline_answer) {
      ASSERT_EQ(future.wait_for(std::chrono::seconds(0)), std::future_status::ready) << c.command;
    } else {
      ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.command;
    }
    EXPECT_EQ(future.get() == std::this_thread::get_id(), c.inline_answer) << c.command;
  }
}

TEST(DispatcherTest, CancelWithSnakeCaseKeyIsRefusedAndCancelsNothing) {
  TestState t;
  runtime::CancellationToken token;
  (*t.state()->upload_jobs.lock())->emplace("job-1", token);

  auto refused = t.call("cancel_upload", {{"job_id", "job-1"}});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->value, "command cancel_upload missing required key jobId");
  EXPECT_FALSE(token.is_cancelled());

  // Unknown ids are a quiet success; the known one fires, twice is harmless.
  for (const char* id : {"nobody", "job-1", "job-1"}) {
    auto answer = t.call("cancel_upload", {{"jobId", id}});
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, nullptr);
  }
  EXPECT_TRUE(token.is_cancelled());
}

TEST(DispatcherTest, IllTypedArgumentsAreRefusedBeforeTheBodyRuns) {
  TestState t;
  struct Case {
    const char* command;
    json args;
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
  };
  for (const auto& c : cases) {
    auto answer = t.call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, c.rejection);
  }
}

TEST(DispatcherTest, PoisonedMutexesAnswerStateLockErrorWithoutContext) {
  TestState t;
  TestState::poison(t.state()->database);
  TestState::poison(t.state()->drafts);
  TestState::poison(t.state()->upload_jobs);
  struct Case {
    const char* command;
    json args;
  };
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

TEST(DispatcherTest, WindowCommandsGoThroughTheApplicationHandle) {
  TestState t;
  auto shown = t.call("show_quick_drop");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->ok);
  EXPECT_EQ(t.app().quick_drop_shows(), 1);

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

  auto without_fallback = t.call("register_quick_drop_shortcut", {{"shortcut", "Alt+Q"}});
  ASSERT_TRUE(without_fallback);
  EXPECT_TRUE(without_fallback->ok);
  auto requests = t.app().shortcut_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].fallback, "Alt+W");
  EXPECT_EQ(requests[1].fallback, std::nullopt);
}

}  // namespace
}  // namespace commands
