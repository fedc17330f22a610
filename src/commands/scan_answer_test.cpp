#include "commands/scan_answer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "commands/scan.h"
#include "models/json_text.h"

namespace commands {
namespace {

models::ScanFinding finding(std::string file_name, std::string match) {
  models::ScanFinding f;
  f.id = std::string(64, 'a');
  f.rule_id = "SENSITIVE_VALUE";
  f.severity = models::ScanSeverity::medium;
  f.file_name = std::move(file_name);
  f.line = 3;
  f.column = 14;
  f.redacted_match = std::move(match);
  f.message = "Potential sensitive value detected locally.";
  f.can_redact = true;
  return f;
}

// The streaming answer is byte for byte the generic writer's, on the texts where escaping and
// the replacement of bytes that are not UTF-8 matter.
TEST(ScanResultJsonTest, MatchesTheGenericWriter) {
  models::ScanResult empty;

  models::ScanResult full;
  full.scanned_files = std::numeric_limits<std::uint64_t>::max();
  full.skipped_files = 0;
  full.scanned_bytes = 10'485'760;
  full.duration_ms = 18;
  full.findings.push_back(finding("notes/a.txt", "pass\u2022\u2022\u2022\u2022\u2022\u2022xyz"));
  full.findings.push_back(finding("quote\" back\\ slash/ \b\f\n\r\t \x01\x1f\x7f",
                                  "\u00e9\u6771\U0001F680\u2022\u2022\u2022\u2022\u2022\u2022"));
  models::ScanFinding unplaced = finding("Pack.zip::in\u00e9.txt", "\u2022\u2022\u2022\u2022");
  unplaced.line.reset();
  unplaced.column.reset();
  unplaced.can_redact = false;
  unplaced.severity = models::ScanSeverity::critical;
  full.findings.push_back(unplaced);
  full.limitations = {"Content not inspected: photo.png", "Text scan limit reached: caf\xE9.txt",
                      "Archive symlink ignored: a\xC3(b\xE2\x82 \xF0\x9F\x98 end\xFF", ""};

  for (const models::ScanResult* result : {&empty, &full}) {
    EXPECT_EQ(scan_result_json(*result), models::dump_compact(models::Json(*result)));
    EXPECT_EQ(models::to_json_text(*result), scan_result_json(*result));
  }
}

// Texts are looked at eight bytes at a time: every byte that JSON escapes, and one outside
// ASCII, at every place of a word and of the bytes after the last whole word.
TEST(ScanResultJsonTest, EscapesEveryByteWhereverItFalls) {
  models::ScanResult result;
  for (const std::string special : {"\"", "\\", "\x01", "\x1f", "\n", "\u00e9", "\x7f", " "}) {
    for (std::size_t at = 0; at < 19; ++at) {
      std::string name(19, 'a');
      name.replace(at, 1, special);
      result.findings.push_back(finding(name, "m"));
    }
  }
  EXPECT_EQ(scan_result_json(result), models::dump_compact(models::Json(result)));
}

// A long list is written in slices on several threads where there are several processors, each
// measured first: texts whose escaped form is longer than they are, and a file name that is not
// UTF-8, are spread over every slice, and the slices joined must still be the one answer.
TEST(ScanResultJsonTest, ManyFindingsMatchTheGenericWriter) {
  models::ScanResult result;
  result.limitations = {"Content not inspected: photo.png"};
  const std::string names[] = {"log.txt", "tab\there \"quoted\".txt", "caf\xE9.txt",
                               "\u6771\u4eac.log"};
  for (int i = 0; i < 40000; ++i) {
    result.findings.push_back(finding(names[i % 4], "abcd\u2022fgh"));
    result.findings.back().line = static_cast<std::uint64_t>(i) * 7919;
    if (i % 7 == 0) result.findings.back().column.reset();
  }
  EXPECT_EQ(scan_result_json(result), models::dump_compact(models::Json(result)));
}

}  // namespace
}  // namespace commands
