/*
 * Checks the scan of one text from its smallest parts up to whole scans. The first tests call the
 * helpers directly with hand-computed offsets, masks, hash input and entropy cases. The later ones
 * run scan_content and compare rule ids in the order it produced them, so they depend on the order
 * of the rule table as well as on the patterns. The last group covers refused input, an engine
 * limit, concurrent scans and empty text.
 */
#include "scanner/content_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "scanner/match_finder.h"
#include "scanner/rules.h"
#include "scanner/testing/corpus.h"
#include "util/sha256.h"

namespace scanner {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;

// 32 of these 36 characters are distinct, about 4.9 bits per byte over three classes, so
// is_high_entropy would accept the token by itself. Expected lists that show only a rule for it
// therefore also rely on candidates being dropped where a rule matched.
const std::string kToken36 = "aB3dE5gH7jK9mN1pQ2sTuV4wX6yZ8a0bC1dE";

// Keeps the order of the findings, so ElementsAre on the result checks production order too.
std::vector<std::string> rule_ids(const std::vector<models::ScanFinding>& findings) {
  std::vector<std::string> ids;
  for (const auto& f : findings) ids.push_back(f.rule_id);
  return ids;
}

TEST(MakeFindingTest, LineAndColumnCountLineFeedsAndCharacters) {
  // `start` is a byte offset while `column` counts characters. In the sixth case 2 + 2 + 1 + 3 + 1
  // = 9 bytes come before the match but only 5 characters, hence column 6. In the last, the
  // combining accent counts as a character of its own, giving 9 after the line feed and column 10.
  struct {
    std::string content;
    std::size_t start;
    std::uint64_t line;
    std::uint64_t column;
  } cases[] = {
      {"secret", 0, 1, 1},
      {"ab\nsecret", 3, 2, 1},
      {"ab\r\nsecret", 4, 2, 1},
      {"x\r\n\r\n  secret", 7, 3, 3},
      {"x\n\n  secret", 5, 3, 3},
      {"\u00e9\u00e9 \u6771 secret", 9, 1, 6},
      {"line\none \u00e9 two\r\nthree e\u0301 x", 27, 3, 10},
  };
  for (const auto& c : cases) {
    // make_finding runs no pattern: rule id and span are taken as given, so plain words can stand
    // in for a match.
    auto finding = make_finding("d", "f", c.content, "JWT", models::ScanSeverity::high, c.start,
                                c.content.size(), true);
    EXPECT_EQ(finding.line, c.line) << c.content;
    EXPECT_EQ(finding.column, c.column) << c.content;
  }
}

TEST(MakeFindingTest, FillsEveryField) {
  std::string content = "key AKIAABCDEFGHIJ012345";
  auto finding = make_finding("draft-1", "notes/a.txt", content, "AWS_ACCESS_KEY",
                              models::ScanSeverity::high, 4, 24, false);
  EXPECT_EQ(finding.id, finding_id("draft-1", "notes/a.txt", "AWS_ACCESS_KEY", 4, 24));
  EXPECT_EQ(finding.rule_id, "AWS_ACCESS_KEY");
  EXPECT_EQ(finding.severity, models::ScanSeverity::high);
  EXPECT_EQ(finding.file_name, "notes/a.txt");
  EXPECT_EQ(finding.redacted_match, "AKIA\u2022\u2022\u2022\u2022\u2022\u2022345");
  EXPECT_EQ(finding.message, "Potential aws access key detected locally.");
  EXPECT_FALSE(finding.can_redact);
  EXPECT_EQ(finding.start, 4u);
  EXPECT_EQ(finding.end, 24u);
}

TEST(MaskTest, ShowsOnlyTheEdgesOfLongMatches) {
  const std::string bullets6 = "\u2022\u2022\u2022\u2022\u2022\u2022";
  const std::string bullets8 = bullets6 + "\u2022\u2022";
  // The shortest match that shows its edges: only "e" is hidden, yet six bullets appear, so their
  // number does not tell the length.
  EXPECT_EQ(mask_match("abcdefgh"), "abcd" + bullets6 + "fgh");
  EXPECT_EQ(mask_match("abcdefg"), bullets8);
  EXPECT_EQ(mask_match(""), bullets8);
  // Characters, not bytes: eight two-byte characters are long enough; seven are not.
  EXPECT_EQ(mask_match("\u00e9\u00e8\u00ea\u00eb\u00e0\u00e2\u00e4\u00f4"),
            "\u00e9\u00e8\u00ea\u00eb" + bullets6 + "\u00e2\u00e4\u00f4");
  // 21 bytes but 7 characters, so a mask that counted bytes would show the edges here.
  EXPECT_EQ(mask_match("\u6771\u6771\u6771\u6771\u6771\u6771\u6771"), bullets8);
}

TEST(MessageTest, NamesTheRuleInWords) {
  EXPECT_EQ(finding_message("HIGH_ENTROPY_CONTEXT"),
            "Potential high entropy context detected locally.");
  EXPECT_EQ(finding_message("JWT"), "Potential jwt detected locally.");
}

TEST(FindingIdTest, HashesTheFieldsInTheirFixedLayout) {
  // The NULs are appended as single characters, since a literal containing one would be cut there
  // on conversion to a string. No separator follows the rule id; the two fixed-width numbers come
  // next.
  std::string layout = std::string("draft") + '\0' + "a.txt" + '\0' + "JWT";
  layout += std::string("\x05\x00\x00\x00\x00\x00\x00\x00", 8);
  // 256 is 0x0100, so its low byte 00 comes first and 01 second, which pins the little-endian
  // order. The explicit length 8 keeps the zero bytes.
  layout += std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
  EXPECT_EQ(finding_id("draft", "a.txt", "JWT", 5, 256), util::sha256_hex(layout));
  // Both calls use this thread's one digest context, so equal ids also show that nothing carries
  // over from one hash to the next.
  EXPECT_EQ(finding_id("draft", "a.txt", "JWT", 5, 256),
            finding_id("draft", "a.txt", "JWT", 5, 256));
  EXPECT_NE(finding_id("draft", "a.txt", "JWT", 5, 256),
            finding_id("other", "a.txt", "JWT", 5, 256));
  // The separators keep "ab" + "c" apart from "a" + "bc".
  EXPECT_NE(finding_id("ab", "c", "JWT", 0, 1), finding_id("a", "bc", "JWT", 0, 1));
}

TEST(EntropyTest, NeedsLengthThreeClassesAndSpread) {
  const std::string spread24 = "aB3dE5gH7jK9mN1pQ2sTuV4w";  // 24 distinct bytes: log2(24) > 4.5
  // Each rejected case falls before the entropy sum: 23 and 257 bytes on length, the next on
  // having two classes, the rest on having at most 18 distinct bytes. The third case reaches the
  // sum: 16 bytes seen once and 8 seen twice in 32 give 2.5 + 2.0 = 4.5 bits.
  struct {
    std::string candidate;
    bool expected;
  } cases[] = {
      {spread24, true},
      {spread24.substr(0, 23), false},
      {spread24 + spread24.substr(0, 8), true},
      {std::string(257, 'a'), false},
      {"abcdefghijklmnopqrstuvw0", false},  // 24 distinct bytes, but lower case and digits only
      {"aaaaaaaaaaaaaaaaaaaaaA1+", false},  // four classes, no spread
      {"ab12+/AB"
       "ab12+/AB"
       "ab12+/AB",
       false},                                                   // 8 distinct bytes: entropy 3.0
      {spread24.substr(0, 19) + spread24.substr(0, 19), true},   // log2(19) = 4.25
      {spread24.substr(0, 18) + spread24.substr(0, 18), false},  // log2(18) = 4.17
  };
  for (const auto& c : cases) EXPECT_EQ(is_high_entropy(c.candidate), c.expected) << c.candidate;
}

TEST(ScanContentTest, ProducesRuleByRuleThenEntropy) {
  // The bearer token comes first in the text but second in the expected list, because findings
  // follow the rule table and not their offsets. The loose string has 28 distinct bytes, about 4.8
  // bits, and starts after the six characters of "loose ".
  std::string content = "Authorization: Bearer " + kToken36 + "\nghp_" + kToken36 + "\nloose " +
                        "Zq8+Xw3/Lm5=Rt7_Yu9-Ab1cDe2f" + "\n";
  auto findings = scan_content("d", "f.txt", content, true);
  ASSERT_TRUE(findings.has_value());
  EXPECT_THAT(rule_ids(*findings), ElementsAre("GITHUB_TOKEN", "BEARER_TOKEN", "HIGH_ENTROPY"));
  EXPECT_EQ((*findings)[2].severity, models::ScanSeverity::low);
  EXPECT_EQ((*findings)[2].line, 3u);
  EXPECT_EQ((*findings)[2].column, 7u);
}

TEST(ScanContentTest, EntropyCandidatesInsideRuleMatchesAreDropped) {
  // A 40-character base64 token inside an assignment: only the assignment is reported.
  std::string token = "Zq8+Xw3/Lm5=Rt7_Yu9-Ab1cDe2fGh3iJk4lMn5o";
  auto findings = scan_content("d", ".env", "SERVICE_TOKEN=" + token + "\n", true);
  ASSERT_TRUE(findings.has_value());
  EXPECT_THAT(rule_ids(*findings), ElementsAre("SENSITIVE_ENV"));

  // The control: the same token outside an assignment is reported, so its absence above comes from
  // the overlap and not from failing the entropy test.
  auto alone = scan_content("d", ".env", "value " + token + "\n", true);
  ASSERT_TRUE(alone.has_value());
  EXPECT_THAT(rule_ids(*alone), ElementsAre("HIGH_ENTROPY"));
}

TEST(ScanContentTest, OneRegionCanYieldSeveralRules) {
  // Overlap removes entropy candidates only; a rule match never suppresses that of another rule.
  auto findings = scan_content("d", "f", "GITHUB_TOKEN=ghp_" + kToken36, true);
  ASSERT_TRUE(findings.has_value());
  EXPECT_THAT(*findings, ElementsAre(Field(&models::ScanFinding::rule_id, "GITHUB_TOKEN"),
                                     Field(&models::ScanFinding::rule_id, "SENSITIVE_ENV")));
}

TEST(ScanContentTest, RefusesTextThatIsNotUtf8) {
  // 0xC3 opens a two-byte character, but 0x28 is no continuation byte. The token after it yields
  // no partial result, as the whole text is refused.
  auto findings = scan_content("d", "f", std::string("ok \xC3\x28 ghp_") + kToken36, true);
  ASSERT_FALSE(findings.has_value());
  EXPECT_EQ(findings.error().code(), "NOT_UTF8");
}

// A text on which the regex engine gives up is an error, never a clean result. The scan itself
// settles such a line without the engine: a name of thousands of keywords with no value after
// "=" cannot match, however the engine would split it.
TEST(ScanContentTest, EngineLimitIsAnErrorThatTheScanAvoids) {
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "TOKEN";
  line += "=\n";
  // Runs the pattern on the engine directly to prove that this line really exceeds its limit;
  // without that, the empty result below would show nothing.
  auto plain = find_all(SENSITIVE_ENV, line);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().code(), "SCAN_FAILED");
  EXPECT_TRUE(plain.error().internal_cause().has_value());

  auto findings = scan_content("d", "f", line, true);
  ASSERT_TRUE(findings.has_value()) << findings.error().to_string();
  EXPECT_TRUE(findings->empty());
}

// Threads share the compiled patterns but never their scratch space: concurrent scans of the
// same text give the single-threaded result.
TEST(ScanContentTest, ConcurrentScansAgree) {
  std::string text = testing::make_corpus({.bytes = 256 * 1024, .seed = 5, .tricky = true});
  // Sized before the threads start, so each one writes to its own element without a lock and no
  // reference is moved.
  std::vector<std::vector<models::ScanFinding>> results(4);
  std::vector<std::thread> threads;
  for (auto& result : results) {
    threads.emplace_back([&text, &result] {
      auto findings = scan_content("d", "f", text, true);
      // A failed scan leaves its element empty, which the comparison below catches because the
      // reference result must not be empty.
      if (findings) result = std::move(*findings);
    });
  }
  for (auto& thread : threads) thread.join();
  auto alone = scan_content("d", "f", text, true);
  ASSERT_TRUE(alone.has_value());
  ASSERT_FALSE(alone->empty());
  for (const auto& result : results) EXPECT_EQ(result, *alone);
}

TEST(ScanContentTest, EmptyTextHasNoFindings) {
  // Empty text counts as scanned: a success with an empty list, not an error.
  auto findings = scan_content("d", "f", "", true);
  ASSERT_TRUE(findings.has_value());
  EXPECT_TRUE(findings->empty());
}

}  // namespace
}  // namespace scanner
