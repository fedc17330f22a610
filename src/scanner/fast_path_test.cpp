// Holds the prefiltered search and the incremental positions of scan_content to a plain scan:
// every pattern run over the whole text with the find-all loop, positions counted from a table
// of every offset, on generated texts of a few MiB that plant secrets of every rule among code,
// logs, JSON, blobs, minified lines, non-ASCII prose, CRLF lines and deliberate near misses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/content_scan.h"
#include "scanner/match_finder.h"
#include "scanner/rules.h"
#include "scanner/testing/corpus.h"

namespace scanner {
namespace {

struct Position {
  std::uint64_t line;
  std::uint64_t column;
};

// Line and column of every byte offset, counted one byte at a time: the column is one more
// than the characters (bytes that are not UTF-8 continuation bytes) since the last line feed.
std::vector<Position> position_table(std::string_view text) {
  std::vector<Position> table(text.size() + 1);
  Position here{1, 1};
  for (std::size_t i = 0; i < text.size(); ++i) {
    table[i] = here;
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      here = {here.line + 1, 1};
    } else if ((byte & 0xC0) != 0x80) {
      ++here.column;
    }
  }
  table[text.size()] = here;
  return table;
}

models::ScanFinding reference_finding(std::string_view text, const std::vector<Position>& table,
                                      std::string_view rule_id, models::ScanSeverity severity,
                                      const Span& span) {
  models::ScanFinding finding;
  finding.id = finding_id("draft", "corpus.txt", rule_id, span.start, span.end);
  finding.rule_id = std::string(rule_id);
  finding.severity = severity;
  finding.file_name = "corpus.txt";
  finding.line = table[span.start].line;
  finding.column = table[span.start].column;
  finding.redacted_match = mask_match(text.substr(span.start, span.end - span.start));
  finding.message = finding_message(rule_id);
  finding.can_redact = true;
  finding.start = span.start;
  finding.end = span.end;
  return finding;
}

// scan_content as its definition reads: each rule over the whole text in table order, then the
// candidates that overlap no rule match and pass the entropy test.
std::vector<models::ScanFinding> reference_scan(std::string_view text) {
  std::vector<Position> table = position_table(text);
  std::vector<models::ScanFinding> findings;
  std::vector<Span> taken;
  for (const Rule& rule : RULES) {
    auto spans = find_all(*rule.pattern, text);
    EXPECT_TRUE(spans.has_value()) << rule.id;
    if (!spans) return {};
    for (const Span& span : *spans) {
      taken.push_back(span);
      findings.push_back(reference_finding(text, table, rule.id, rule.severity, span));
    }
  }
  auto candidates = find_all(HIGH_ENTROPY_CANDIDATE, text);
  EXPECT_TRUE(candidates.has_value());
  if (!candidates) return {};
  for (const Span& candidate : *candidates) {
    bool overlaps = false;
    for (const Span& span : taken) {
      if (candidate.start < span.end && span.start < candidate.end) {
        overlaps = true;
        break;
      }
    }
    if (overlaps) continue;
    if (!is_high_entropy(text.substr(candidate.start, candidate.end - candidate.start))) continue;
    findings.push_back(
        reference_finding(text, table, kHighEntropyRuleId, models::ScanSeverity::low, candidate));
  }
  return findings;
}

void expect_same_as_reference(const std::string& text) {
  // The raw matches first: every rule and every entropy candidate, high entropy or not.
  auto raw = find_rule_matches(text);
  ASSERT_TRUE(raw.has_value());
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    auto plain = find_all(*RULES[r].pattern, text);
    ASSERT_TRUE(plain.has_value());
    ASSERT_EQ(raw->by_rule[r], *plain) << RULES[r].id;
  }
  auto candidates = find_all(HIGH_ENTROPY_CANDIDATE, text);
  ASSERT_TRUE(candidates.has_value());
  ASSERT_EQ(raw->candidates, *candidates);

  auto fast = scan_content("draft", "corpus.txt", text, true);
  ASSERT_TRUE(fast.has_value()) << fast.error().to_string();
  std::vector<models::ScanFinding> reference = reference_scan(text);
  ASSERT_EQ(fast->size(), reference.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    ASSERT_EQ((*fast)[i], reference[i])
        << "finding " << i << " (" << reference[i].rule_id << " at " << reference[i].start << ")";
  }
}

TEST(FastPathTest, PositionTableAgreesWithMakeFinding) {
  std::string text = testing::make_corpus({.bytes = 64 * 1024, .seed = 11, .tricky = true});
  std::vector<Position> table = position_table(text);
  for (std::size_t start = 0; start < text.size(); start += 997) {
    while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    auto finding =
        make_finding("d", "f", text, "JWT", models::ScanSeverity::high, start, start, true);
    ASSERT_EQ(finding.line, table[start].line) << start;
    ASSERT_EQ(finding.column, table[start].column) << start;
  }
}

TEST(FastPathTest, MixedCorpusMatchesPlainScan) {
  expect_same_as_reference(testing::make_corpus({.bytes = 3 << 20, .seed = 21}));
}

TEST(FastPathTest, NearMissesAndCaseFoldingMatchPlainScan) {
  expect_same_as_reference(
      testing::make_corpus({.bytes = 1 << 20, .seed = 22, .secret_every = 2048, .tricky = true}));
}

TEST(FastPathTest, SingleLineMatchesPlainScan) {
  expect_same_as_reference(
      testing::make_corpus({.bytes = 1 << 20, .seed = 23, .single_line = true}));
}

TEST(FastPathTest, BlockEdgesMatchPlainScan) {
  // Secrets every few hundred bytes so that some straddle the search's block boundaries.
  expect_same_as_reference(
      testing::make_corpus({.bytes = 1 << 20, .seed = 24, .secret_every = 300}));
}

// Texts made of one rule's anchor repeated, each with the tail that makes its matches fail late
// (the shapes the scan settles without the engine), give the plain scan's findings. Where the
// plain loop gives up on its budget, the scan still completes.
TEST(FastPathTest, AdversarialShapesMatchPlainScan) {
  for (const auto& shape : testing::adversarial_shapes()) {
    SCOPED_TRACE(shape.name);
    std::string text = testing::make_adversarial(shape, 48 * 1024);
    auto fast = find_rule_matches(text);
    ASSERT_TRUE(fast.has_value()) << fast.error().to_string();
    for (std::size_t r = 0; r < kRuleCount; ++r) {
      auto plain = find_all(*RULES[r].pattern, text);
      if (plain) {
        EXPECT_EQ(fast->by_rule[r], *plain) << RULES[r].id;
      }
    }
    auto candidates = find_all(HIGH_ENTROPY_CANDIDATE, text);
    ASSERT_TRUE(candidates.has_value());
    EXPECT_EQ(fast->candidates, *candidates);
  }
}

// Small texts around each shortcut's edge: a part one character too short, a boundary just
// inside or outside the run, a character that folds into an ASCII letter.
TEST(FastPathTest, ShortcutEdgesMatchPlainScan) {
  const std::string cases[] = {
      " eyJabcdefgh.abcdefgh.abcdefgh ",
      " eyJabcdefg.abcdefgh.abcdefgh ",
      " eyJabcdefgh.abcdefgh.abcdefg ",
      " eyJabcdefgh.abcdefgh.abcdefgh\u00e9 ",
      " eyJabcdefgh.abcdefgh.abcdefg-h\u00e9 ",
      " eyJabcdefgh.abcdefgh.abcdefgh-\u00e9 eyJ-eyJabcdefgh.abcd-efgh.abcdefghij",
      "-eyJ-eyJaaaaaaaaaa.bbbbbbbb.cccccccc_\u00e9",
      " github_pat_abcdefghij0123456789 github_pat_abcdefghij012345678\u00e9",
      " github_pat_github_pat_github_pat_abc\u00e9 ghp_abcdefghij0123456789_ "
      "ghp_abcdefghij0123456789",
      " glpat-abcdefghij-0123456789\u00e9 glpat-------------------a\u00e9 "
      "glpat-abcdefghij0123456789a-",
      " xoxb-abcdefghij0123456789\u00e9 xoxp-----------------------x xoxz-abcdefghij0123456789",
      " sk_live_abcdefghij0123456789 rk_test_abcdefghij012345678\u00e9 "
      "sk_test_abcdefghij0123456789_",
      "API_KEY=abcdef\nAPI_KEY=abcde\nAPI_KEY= "
      "#abcdef\nAPI_KEY=\n\nabcdef\nTOKEN\u2003=\u2003abc\u00e9ef\n",
      "\n\n\u00a0\nMY_TOKEN_TOKEN  =  a\u6771\u6771\u6771\u6771\nSECRET=#abcdef\nSECRET=abcd\r\n",
      "\u017fecret_access_key=abcdefghij0123456789abcdefghij0123 API_\u212aEY=abcdef\nA\u017fI=x",
      "\u212a \nPRIVATE_\u212aEY=abcdefgh\npa\u017f\u017fword: \"abcdefgh\" "
      "nonce=\u017f\u017f\u017f"
      "abcdefghij0123456789abcdefghij01",
      // The opening quote of a pair's value, behind white space inside and outside ASCII or
      // behind characters that are not white space.
      "password= 'abcdefgh' token=\u2003\"abcdefghij\" secret=abcdefgh\" api-key:\n\"abcdefgh\"",
      "passwd=\u00e9\"abcdefghij\" private_key\u3000=\u3000'abcdefgh' 'token'= 'abcdefgh' "
      "password=",
      // Fixed-length tokens: one character short or long, and what lies right after them.
      " AKIAABCDEFGHIJ012345 AKIAABCDEFGHIJ01234 AKIAABCDEFGHIJ0123456 AKIAABCDEFGHIJ012345\u00e9 "
      "ASIAABCDEFGHIJ01234a ASIAABCDEFGHIJ012345\u2003AKIAABCDEFGHIJ012345 "
      "xAKIAABCDEFGHIJ012345 \u00e9ASIAABCDEFGHIJ012345 -AKIAABCDEFGHIJ012345",
      " AIza0123456789abcdefghijABCDEFGHIJ_-xyz AIza0123456789abcdefghijABCDEFGHIJ_-xy- "
      "AIza0123456789abcdefghijABCDEFGHIJ_-xy-z AIza0123456789abcdefghijABCDEFGHIJ_-xy\u00e9 "
      "AIza0123456789abcdefghijABCDEFGHIJ_-xyz",
      // A bearer token of twenty characters or fewer, behind white space or other characters.
      " Bearer abcdefghij0123456789 bearer abcdefghij012345678 BEARER\u2003\t~bcdefghij01234.-/+= "
      "Bearer\u00e9abcdefghij0123456789 Bearer \n abcdefghij\u017f123456789 Bearer Bearer",
      // A keyword after a character that can or cannot be on the way back to a line start.
      "x=API_KEY=abcdefgh\n\u00a0API_KEY=abcdefgh\n \tTOKEN=abcdefgh\n#TOKEN=abcdefgh\n"
      "\u2003\u017fECRET=abcdefgh\n-SECRET=abcdefgh\nTOKEN=password=abcdefgh",
  };
  for (const std::string& text : cases) expect_same_as_reference(text);
}

}  // namespace
}  // namespace scanner
