/*
 * Runs failing checks in child processes and compares their standard error with the whole expected
 * report, so a change in spacing or line breaks fails too. The helpers that fail sit next to
 * constants holding the line of their check, from which Header builds the expected opening.
 */
#include "common/checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace discord {
namespace {

using ::testing::StrEq;

// Counts from this line to the check inside the function, so the distance between them must stay
// at two lines.
constexpr int kPlainLine = __LINE__ + 2;
[[noreturn]] void FailPlain(const std::string& what) {
  DISCORD_CHECK(what.empty(), "no ", what, " expected, count ", 3u, ", ratio ", 0.5);
  // The macro has a passing branch that would return from a noreturn function; callers must
  // therefore pass a text that is not empty.
  __builtin_unreachable();
}

constexpr int kCompareLine = __LINE__ + 3;
void FailCompare() {
  const int rc = -22;
  DISCORD_CHECK_EQ(rc, 0);
}

std::string Header(int line, const char* condition) {
  return std::string("\n\n#\n# Fatal error in: ") + __FILE__ + ", line " + std::to_string(line) +
         "\n# last system error: 0\n# Check failed: " + condition;
}

TEST(ChecksDeathTest, APlainCheckReportsItsConditionAndMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(FailPlain("shutdown"), StrEq(Header(kPlainLine, "what.empty()") +
                                            "\n# no shutdown expected, count 3, ratio 0.5"));
}

TEST(ChecksDeathTest, AComparisonCheckShowsBothOperands) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(FailCompare(), StrEq(Header(kCompareLine, "rc == 0") + " (-22 vs. 0)\n# "));
}

TEST(ChecksDeathTest, AnUnknownArgumentCodeEndsTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using discord_checks_impl::CheckArgType;
  // Calling FatalLog directly gets past the compile-time refusal of code 11, kStringView. "a" is
  // printed, the marker follows, and "c" is never read.
  static constexpr CheckArgType kTypes[] = {CheckArgType::kCharP, static_cast<CheckArgType>(11),
                                            CheckArgType::kCharP, CheckArgType::kEnd};
  EXPECT_DEATH(discord_checks_impl::FatalLog("f.cpp", 7, "x", kTypes, "a", "b", "c"),
               StrEq("\n\n#\n# Fatal error in: f.cpp, line 7\n# last system error: 0\n"
                     "# Check failed: x\n# a[Invalid CheckArgType]"));
}

TEST(ChecksTest, APassingCheckEvaluatesItsConditionOnce) {
  int evaluations = 0;
  DISCORD_CHECK(++evaluations == 1);
  DISCORD_CHECK_EQ(++evaluations, 2);
  EXPECT_EQ(evaluations, 2);
}

}  // namespace
}  // namespace discord
