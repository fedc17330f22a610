#include "scanner/rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/match_finder.h"

namespace scanner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

const std::string k16 = "ABCDEFGHIJ012345";
const std::string k20 = "aB3dE5gH7jK9mN1pQ2sT";
const std::string k32 = "aB3dE5gH7jK9mN1pQ2sTuV4wX6yZ8a0b";

const Rule& rule(std::string_view id) {
  for (const Rule& r : RULES) {
    if (r.id == id) return r;
  }
  ADD_FAILURE() << "no rule " << id;
  return RULES[0];
}

// The matched texts of `rule_id` in `text`, once by the plain find-all loop and once through
// the prefiltered search, which must agree.
std::vector<std::string> matched(std::string_view rule_id, std::string_view text) {
  const Rule& r = rule(rule_id);
  auto plain = find_all(*r.pattern, text);
  EXPECT_TRUE(plain.has_value());
  auto fast = find_rule_matches(text);
  EXPECT_TRUE(fast.has_value());
  std::size_t index = static_cast<std::size_t>(&r - RULES.data());
  EXPECT_EQ(*plain, fast->by_rule[index]) << "prefiltered search differs on: " << text;
  std::vector<std::string> out;
  for (const Span& span : *plain) out.emplace_back(text.substr(span.start, span.end - span.start));
  return out;
}

TEST(RulesTest, TableOrderSeveritiesAndMarkers) {
  const std::vector<std::pair<std::string_view, models::ScanSeverity>> expected = {
      {"PRIVATE_KEY", models::ScanSeverity::critical},
      {"GITHUB_TOKEN", models::ScanSeverity::critical},
      {"GITLAB_TOKEN", models::ScanSeverity::critical},
      {"AWS_ACCESS_KEY", models::ScanSeverity::high},
      {"AWS_SECRET_KEY", models::ScanSeverity::critical},
      {"SLACK_TOKEN", models::ScanSeverity::critical},
      {"DISCORD_WEBHOOK", models::ScanSeverity::critical},
      {"STRIPE_KEY", models::ScanSeverity::critical},
      {"GOOGLE_API_KEY", models::ScanSeverity::high},
      {"JWT", models::ScanSeverity::high},
      {"BEARER_TOKEN", models::ScanSeverity::high},
      {"SENSITIVE_ENV", models::ScanSeverity::high},
      {"SENSITIVE_VALUE", models::ScanSeverity::medium},
      {"HIGH_ENTROPY_CONTEXT", models::ScanSeverity::low},
  };
  ASSERT_EQ(RULES.size(), expected.size());
  for (std::size_t i = 0; i < RULES.size(); ++i) {
    EXPECT_EQ(RULES[i].id, expected[i].first);
    EXPECT_EQ(RULES[i].severity, expected[i].second) << RULES[i].id;
    EXPECT_EQ(RULES[i].replacement, "[REDACTED:" + std::string(RULES[i].id) + "]");
  }
}

struct Case {
  std::string rule_id;
  std::string text;
  std::vector<std::string> matches;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.rule_id << " on \"" << c.text << '"'; }

class RuleBoundaryTest : public ::testing::TestWithParam<Case> {};

TEST_P(RuleBoundaryTest, MatchesExactly) {
  const Case& c = GetParam();
  EXPECT_EQ(matched(c.rule_id, c.text), c.matches);
}

const std::string kWebhookId = "1234567890";
const std::string kWebhookToken = "abcDEF123_-.abcDEF12";  // 20 characters

INSTANTIATE_TEST_SUITE_P(
    Vendors, RuleBoundaryTest,
    ::testing::Values(
        Case{"AWS_ACCESS_KEY", "key AKIA" + k16 + " end", {"AKIA" + k16}},
        Case{"AWS_ACCESS_KEY", "ASIA" + k16, {"ASIA" + k16}},
        Case{"AWS_ACCESS_KEY", "AKIA" + k16 + "X", {}},
        Case{"AWS_ACCESS_KEY", "AKIAabcdefghij012345", {}},
        Case{"GOOGLE_API_KEY", "AIza" + repeat("a1_-B", 7), {"AIza" + repeat("a1_-B", 7)}},
        Case{"GOOGLE_API_KEY", "AIza" + repeat("a1_-B", 7) + "c", {}},
        Case{"GITHUB_TOKEN", "ghp_" + k20, {"ghp_" + k20}},
        Case{"GITHUB_TOKEN", "ghs_" + k20.substr(0, 19), {}},
        Case{"GITHUB_TOKEN", "ghx_" + k20, {}},
        Case{"GITHUB_TOKEN", "github_pat_" + k20 + "_x_y", {"github_pat_" + k20 + "_x_y"}},
        Case{"GITLAB_TOKEN", "glpat-" + k20, {"glpat-" + k20}},
        Case{"SLACK_TOKEN", "xoxb-" + k20, {"xoxb-" + k20}},
        Case{"SLACK_TOKEN", "xoxs-" + k20, {"xoxs-" + k20}}, Case{"SLACK_TOKEN", "xoxz-" + k20, {}},
        Case{"STRIPE_KEY", "sk_live_" + k20, {"sk_live_" + k20}},
        Case{"STRIPE_KEY", "rk_test_" + k20, {"rk_test_" + k20}},
        Case{"STRIPE_KEY", "pk_live_" + k20, {}},
        Case{"BEARER_TOKEN", "Authorization: bEaReR  " + k20, {"bEaReR  " + k20}},
        Case{"BEARER_TOKEN", "Bearer " + k20.substr(0, 19), {}},
        Case{"JWT", "eyJhbGciOiJ.eyJzdWIiOi.c2lnbmF0dXJl", {"eyJhbGciOiJ.eyJzdWIiOi.c2lnbmF0dXJl"}},
        Case{"JWT", "eyJhbGciOiJ.eyJzdWIiOi", {}},
        Case{"JWT", "eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl", {}},
        Case{"JWT", "eyJhbGciOiJ.eyJzdWIiOi.c2lnbmF", {}},
        Case{"PRIVATE_KEY", "-----BEGIN PRIVATE KEY-----\nMIIB\n", {"-----BEGIN PRIVATE KEY-----"}},
        Case{"PRIVATE_KEY",
             "-----BEGIN OPENSSH PRIVATE KEY-----",
             {"-----BEGIN OPENSSH PRIVATE KEY-----"}},
        Case{"PRIVATE_KEY", "-----BEGIN EC PRIVATE KEY-----", {"-----BEGIN EC PRIVATE KEY-----"}},
        Case{"PRIVATE_KEY", "-----BEGIN PUBLIC KEY-----", {}},
        Case{"PRIVATE_KEY", "-----begin rsa private key-----", {}},
        Case{"DISCORD_WEBHOOK",
             "see https://discord.com/api/webhooks/" + kWebhookId + "/" + kWebhookToken + " now",
             {"https://discord.com/api/webhooks/" + kWebhookId + "/" + kWebhookToken}},
        Case{"DISCORD_WEBHOOK",
             "https://canary.discordapp.com/api/webhooks/" + kWebhookId + "/" + kWebhookToken,
             {"https://canary.discordapp.com/api/webhooks/" + kWebhookId + "/" + kWebhookToken}},
        Case{"DISCORD_WEBHOOK", "https://discord.com/api/webhooks/123456789/" + kWebhookToken, {}},
        Case{"DISCORD_WEBHOOK",
             "https://discord.com/api/webhooks/" + kWebhookId + "/" + kWebhookToken.substr(0, 19),
             {}},
        Case{"DISCORD_WEBHOOK",
             "http://discord.com/api/webhooks/" + kWebhookId + "/" + kWebhookToken,
             {}}));

INSTANTIATE_TEST_SUITE_P(
    Keywords, RuleBoundaryTest,
    ::testing::Values(
        Case{"AWS_SECRET_KEY",
             "aws_secret_access_key = " + k32 + "xyz",
             {"aws_secret_access_key = " + k32 + "xyz"}},
        Case{"AWS_SECRET_KEY", "SecretAccessKey: '" + k32, {"SecretAccessKey: '" + k32}},
        Case{"AWS_SECRET_KEY", "secret_access_key=" + k32.substr(0, 31), {}},
        Case{"SENSITIVE_ENV", "API_KEY=abcdef", {"API_KEY=abcdef"}},
        Case{"SENSITIVE_ENV", "API_KEY=abcde", {}}, Case{"SENSITIVE_ENV", "API_KEY=#abcdef", {}},
        Case{"SENSITIVE_ENV", "export API_KEY=abcdef", {}},
        Case{"SENSITIVE_ENV",
             "x=1\n\n\n  db_password = hunter22\r\nnext",
             {"\n\n  db_password = hunter22"}},
        Case{"SENSITIVE_ENV", "MY_TOKEN_FILE=/run/t1\nA=1", {"MY_TOKEN_FILE=/run/t1"}},
        Case{"SENSITIVE_VALUE", "password: \"12345678\"", {"password: \"12345678\""}},
        Case{"SENSITIVE_VALUE", "password: 12345678", {}},
        Case{"SENSITIVE_VALUE", "{\"db_password\": 'x2345678'}", {"password\": 'x2345678'"}},
        Case{"SENSITIVE_VALUE", "'Api-Key'='1234567'", {}},
        Case{"HIGH_ENTROPY_CONTEXT", "nonce=" + k32, {"nonce=" + k32}},
        Case{"HIGH_ENTROPY_CONTEXT", "nonce=" + k32.substr(0, 31), {}},
        Case{"HIGH_ENTROPY_CONTEXT",
             "Signing-Key: \"" + k32 + "\"",
             {"Signing-Key: \"" + k32 + "\""}}));

// Word boundaries and white space are Unicode's: letters with accents, combining marks and
// connector punctuation are word characters; no-break and ideographic spaces are white space.
// Two characters outside ASCII fold into ASCII letters: U+017F (long s) and U+212A (Kelvin).
INSTANTIATE_TEST_SUITE_P(
    Unicode, RuleBoundaryTest,
    ::testing::Values(
        Case{"AWS_ACCESS_KEY", "\u00e9AKIA" + k16, {}},
        Case{"AWS_ACCESS_KEY", "AKIA" + k16 + "\u00e9", {}},
        Case{"AWS_ACCESS_KEY", "e\u0301AKIA" + k16, {}},
        Case{"AWS_ACCESS_KEY", "\u203fAKIA" + k16, {}},
        Case{"AWS_ACCESS_KEY", "\u00a0AKIA" + k16 + "\u2014", {"AKIA" + k16}},
        Case{"AWS_ACCESS_KEY", "\u0661AKIA" + k16, {}},
        Case{"BEARER_TOKEN", "Bearer\u3000" + k20, {"Bearer\u3000" + k20}},
        Case{"BEARER_TOKEN", "\u00c9Bearer " + k20, {}},
        Case{"SENSITIVE_ENV", "\u00a0\u2003API_KEY=abcdef", {"\u00a0\u2003API_KEY=abcdef"}},
        Case{"SENSITIVE_ENV", "API_KEY=\u00a0abcdef", {"API_KEY=\u00a0abcdef"}},
        Case{"SENSITIVE_ENV", "API_\u212aEY=abcdef", {"API_\u212aEY=abcdef"}},
        Case{"AWS_SECRET_KEY", "\u017fecret_access_key=" + k32, {"\u017fecret_access_key=" + k32}},
        Case{"SENSITIVE_VALUE",
             "\u017f\u017fx pa\u017f\u017fword=\"abcdefgh\"",
             {"pa\u017f\u017fword=\"abcdefgh\""}}));

TEST(RulesTest, EntropyCandidatesRespectUnicodeBoundaries) {
  const std::string token = "Zx9" + repeat("aB3d", 6);  // one word of 27 characters
  struct {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"a " + token + " b", {token}},
      {"\u00e9" + token, {}},
      {token + "\u0301", {}},
      {"\u00a0" + token + "\u00a0", {token}},
      {repeat("a", 23), {}},
      {"=" + repeat("A1", 12), {repeat("A1", 12)}},
      {"x=" + repeat("A1", 12), {"x=" + repeat("A1", 12)}},
      {"k+" + token + "+", {"k+" + token}},
      {repeat("Ab1", 100), {}},  // one word of 300 characters: no boundary within 256
  };
  for (const auto& c : cases) {
    auto plain = find_all(HIGH_ENTROPY_CANDIDATE, c.text);
    ASSERT_TRUE(plain.has_value());
    auto fast = find_rule_matches(c.text);
    ASSERT_TRUE(fast.has_value());
    EXPECT_EQ(fast->candidates, *plain) << c.text;
    std::vector<std::string> texts;
    for (const Span& s : *plain) texts.emplace_back(c.text.substr(s.start, s.end - s.start));
    EXPECT_EQ(texts, c.expected) << c.text;
  }
}

TEST(RulesTest, SuccessiveMatchesDoNotOverlap) {
  std::string text = "ghp_" + k20 + " ghp_" + k20 + "\nAKIA" + k16 + "AKIA" + k16;
  EXPECT_THAT(matched("GITHUB_TOKEN", text), ElementsAre("ghp_" + k20, "ghp_" + k20));
  EXPECT_THAT(matched("AWS_ACCESS_KEY", text), IsEmpty());
}

TEST(RulesTest, PatternTranslationSpellsUnicodeClasses) {
  EXPECT_EQ(translate_pattern(R"([^\s#]\.)"), R"([^\p{White_Space}#]\.)");
  std::string boundary = translate_pattern(R"(\bx)");
  EXPECT_NE(boundary.find("(?<=[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}])"),
            std::string::npos);
  EXPECT_EQ(boundary.substr(boundary.size() - 1), "x");
}

// The prefilter of caseless rules relies on this: no other character folds into an ASCII letter.
TEST(RulesTest, OnlyLongSAndKelvinFoldIntoAsciiLetters) {
  std::vector<std::string> folding;
  for (char32_t c = 0x80; c < 0x30000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    std::string text;
    if (c < 0x800) {
      text = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      text = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      text = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    static const Pattern kAnyAsciiLetter{"(?i)[a-z]"};
    auto found = kAnyAsciiLetter.find(text, 0);
    ASSERT_TRUE(found.has_value());
    if (*found) folding.push_back(text);
  }
  EXPECT_THAT(folding, ElementsAre("\u017f", "\u212a"));
}

}  // namespace
}  // namespace scanner
