#include "scanner/redact.h"

#include <gtest/gtest.h>

#include <string>

#include "scanner/content_scan.h"

namespace scanner {
namespace {

const std::string kGithub = "ghp_aB3dE5gH7jK9mN1pQ2sTuV4wX6yZ8a0bC1dE";
const std::string kSlack = "xoxb-1234567890-aB3dE5gH7jK9mN1pQ2sT";

// The findings of `text` whose rule is one of `rules`, as a scan under ("draft", "f.txt") gives.
std::vector<models::ScanFinding> pick(const std::string& text,
                                      std::initializer_list<std::string_view> rules,
                                      std::string_view draft_id = "draft") {
  auto findings = scan_content(draft_id, "f.txt", text, true);
  EXPECT_TRUE(findings.has_value());
  std::vector<models::ScanFinding> picked;
  for (const auto& f : *findings) {
    for (std::string_view rule : rules) {
      if (f.rule_id == rule) picked.push_back(f);
    }
  }
  return picked;
}

TEST(RedactContentTest, ReplacesExactlyTheSelectedSpans) {
  const std::string blob = "Zq8+Xw3/Lm5=Rt7_Yu9-Ab1cDe2f";
  struct {
    const char* what;
    std::string text;
    std::initializer_list<std::string_view> rules;
    std::string expected;
  } cases[] = {
      {"one token", "token: " + kGithub, {"GITHUB_TOKEN"}, "token: [REDACTED:GITHUB_TOKEN]"},
      {"two on one line",
       "a " + kGithub + " b " + kSlack + " c",
       {"GITHUB_TOKEN", "SLACK_TOKEN"},
       "a [REDACTED:GITHUB_TOKEN] b [REDACTED:SLACK_TOKEN] c"},
      {"only the selected one",
       "a " + kGithub + " b " + kSlack + " c",
       {"SLACK_TOKEN"},
       "a " + kGithub + " b [REDACTED:SLACK_TOKEN] c"},
      {"entropy", "blob " + blob + "\n", {"HIGH_ENTROPY"}, "blob [REDACTED:HIGH_ENTROPY]\n"},
      {"whole assignment line",
       "x\nDB_PASSWORD=hunter22\ny",
       {"SENSITIVE_ENV"},
       "x\n[REDACTED:SENSITIVE_ENV]\ny"},
      // Overlapping selections are hidden together, under the marker that starts first.
      {"overlapping",
       "GITHUB_TOKEN=" + kGithub + "\nrest",
       {"GITHUB_TOKEN", "SENSITIVE_ENV"},
       "[REDACTED:SENSITIVE_ENV]\nrest"},
      {"nothing selected", "token: " + kGithub, {}, "token: " + kGithub},
  };
  for (const auto& c : cases) {
    auto redacted = redact_content(c.text, "f.txt", "draft", pick(c.text, c.rules));
    ASSERT_TRUE(redacted.has_value()) << c.what;
    EXPECT_EQ(*redacted, c.expected) << c.what;
  }
}

TEST(RedactContentTest, IdsOfAnotherDraftOrFileChangeNothing) {
  std::string text = "token: " + kGithub;
  auto other_draft = redact_content(text, "f.txt", "draft", pick(text, {"GITHUB_TOKEN"}, "other"));
  auto other_file = redact_content(text, "g.txt", "draft", pick(text, {"GITHUB_TOKEN"}));
  ASSERT_TRUE(other_draft.has_value());
  ASSERT_TRUE(other_file.has_value());
  EXPECT_EQ(*other_draft, text);
  EXPECT_EQ(*other_file, text);
}

TEST(RedactContentTest, RefusesTextThatIsNotUtf8) {
  std::string text = "token: " + kGithub;
  auto redacted = redact_content("\xFF" + text, "f.txt", "draft", pick(text, {"GITHUB_TOKEN"}));
  ASSERT_FALSE(redacted.has_value());
  EXPECT_EQ(redacted.error().code(), "NOT_UTF8");
}

models::ScanResult result_with(std::initializer_list<models::ScanSeverity> severities) {
  models::ScanResult result;
  for (auto severity : severities) {
    models::ScanFinding finding;
    finding.severity = severity;
    result.findings.push_back(finding);
  }
  return result;
}

TEST(AcknowledgementTest, HighAndCriticalFindingsNeedTheFlag) {
  using models::ScanSeverity;
  struct {
    std::initializer_list<ScanSeverity> severities;
    bool acknowledged;
    bool passes;
  } cases[] = {
      {{}, false, true},
      {{ScanSeverity::low, ScanSeverity::medium}, false, true},
      {{ScanSeverity::low, ScanSeverity::high}, false, false},
      {{ScanSeverity::low, ScanSeverity::high}, true, true},
      {{ScanSeverity::critical}, false, false},
      {{ScanSeverity::critical}, true, true},
  };
  for (const auto& c : cases) {
    auto gate = require_acknowledgement(result_with(c.severities), c.acknowledged);
    EXPECT_EQ(gate.has_value(), c.passes);
    if (gate) continue;
    EXPECT_EQ(gate.error().code(), "SECRET_ACK_REQUIRED");
    EXPECT_EQ(gate.error().message(),
              "Review and acknowledge high-confidence secret findings before sharing.");
    EXPECT_TRUE(gate.error().recoverable());
    EXPECT_TRUE(gate.error().context().empty());
    EXPECT_FALSE(gate.error().internal_cause().has_value());
  }
}

}  // namespace
}  // namespace scanner
