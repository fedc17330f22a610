/*
 * Checks the one-shot answer channel by collecting what the sink receives, and the exact JSON text
 * of the lock error.
 */
#include "commands/resolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command_error.h"

namespace commands {
namespace {

struct Answer {
  bool ok;
  std::string json;
};

TEST(ResolverTest, OnlyTheFirstAnswerOfAllCopiesGoesThrough) {
  std::vector<Answer> answers;
  {
    // The block ends the life of both copies before the count is checked, so a second answer from
    // the destructor would be noticed too.
    Resolver resolver([&](bool ok, std::string json) { answers.push_back({ok, std::move(json)}); });
    Resolver copy = resolver;
    copy.resolve("null");
    resolver.reject_text("late");
    EXPECT_TRUE(resolver.answered());
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].ok);
  EXPECT_EQ(answers[0].json, "null");
}

TEST(ResolverTest, PlainTextRejectionIsAJsonString) {
  std::vector<Answer> answers;
  Resolver resolver([&](bool ok, std::string json) { answers.push_back({ok, std::move(json)}); });
  // The quotes inside the text must come out escaped, with one outer pair added.
  resolver.reject_text("Command \"x\" not found");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, R"("Command \"x\" not found")");
}

TEST(ResolverTest, DroppedUnansweredRejectsWithBackgroundTaskError) {
  std::vector<Answer> answers;
  {
    // Never answered: leaving the block destroys the last copy, which triggers the rejection.
    Resolver resolver([&](bool ok, std::string json) { answers.push_back({ok, std::move(json)}); });
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(
      answers[0].json,
      R"({"code":"BACKGROUND_TASK_ERROR","message":"A local background task failed.","recoverable":true})");
}

TEST(CommandErrorTest, LockErrorHasNoContextMember) {
  // Compared as text, so member order counts as well.
  EXPECT_EQ(
      command_error_json(lock_error(runtime::PoisonedError{})),
      R"({"code":"STATE_LOCK_ERROR","message":"The local application state is temporarily unavailable.","recoverable":true})");
}

}  // namespace
}  // namespace commands
