#include "scanner/draft_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files/test_files.h"
#include "scanner/content_scan.h"
#include "scanner/test_archives.h"
#include "scanner/testing/corpus.h"

namespace scanner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kGithub = "ghp_aB3dE5gH7jK9mN1pQ2sTuV4wX6yZ8a0bC1dE";

// Builds a stored draft source by source; file entries carry their text flag.
class DraftBuilder {
 public:
  explicit DraftBuilder(std::string id) { draft_.draft.id = std::move(id); }

  DraftBuilder& text(std::string name, std::string text) {
    entry(name, std::nullopt, true);
    draft_.sources.push_back({models::DraftSource::Text{std::move(name), std::move(text)}});
    return *this;
  }

  DraftBuilder& file(std::filesystem::path path, std::string relative, bool is_text) {
    entry(relative, relative, is_text);
    draft_.sources.push_back({models::DraftSource::File{std::move(path), std::move(relative)}});
    return *this;
  }

  const models::StoredDraft& get() const { return draft_; }

 private:
  void entry(const std::string& name, std::optional<std::string> relative_path, bool is_text) {
    models::DraftEntry entry;
    entry.name = name;
    entry.relative_path = std::move(relative_path);
    entry.is_text = is_text;
    draft_.draft.entries.push_back(std::move(entry));
  }

  models::StoredDraft draft_;
};

std::vector<std::pair<std::string, std::string>> files_and_rules(const models::ScanResult& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : r.findings) out.emplace_back(f.file_name, f.rule_id);
  return out;
}

class DraftScanTest : public ::testing::Test {
 protected:
  files::testing::ScratchDir dir_;
};

TEST_F(DraftScanTest, EmptyDraftScansNothing) {
  auto result = scan_stored_with_archives(DraftBuilder("d").get(), true);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->scanned_files, 0u);
  EXPECT_EQ(result->skipped_files, 0u);
  EXPECT_EQ(result->scanned_bytes, 0u);
  EXPECT_THAT(result->findings, IsEmpty());
  EXPECT_THAT(result->limitations, IsEmpty());
}

TEST_F(DraftScanTest, ScansTextsTextFilesAndArchivesSortedByFileAndOffset) {
  files::testing::write_file(dir_ / "b.env", "API_KEY=abcdef\n" + kGithub + "\n");
  files::testing::write_file(dir_ / "photo.png", "\x89PNG not text");
  testing::write_zip(dir_ / "Pack.ZIP", {{.name = "inner.txt", .content = kGithub}});
  DraftBuilder draft("d");
  draft.text("snippet.txt", "x " + kGithub)
      .file(dir_ / "b.env", "b.env", true)
      .file(dir_ / "photo.png", "photo.png", false)
      .file(dir_ / "Pack.ZIP", "Pack.ZIP", false);

  auto with_archives = scan_stored_with_archives(draft.get(), true);
  ASSERT_TRUE(with_archives.has_value());
  EXPECT_THAT(files_and_rules(*with_archives),
              ElementsAre(std::pair{"Pack.ZIP::inner.txt", "GITHUB_TOKEN"},
                          std::pair{"b.env", "SENSITIVE_ENV"}, std::pair{"b.env", "GITHUB_TOKEN"},
                          std::pair{"snippet.txt", "GITHUB_TOKEN"}));
  EXPECT_EQ(with_archives->scanned_files, 3u);
  EXPECT_EQ(with_archives->skipped_files, 1u);
  EXPECT_EQ(with_archives->scanned_bytes,
            2 + kGithub.size() + 16 + kGithub.size() + kGithub.size());
  EXPECT_THAT(with_archives->limitations, ElementsAre("Content not inspected: photo.png"));

  auto without = scan_stored_with_archives(draft.get(), false);
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(without->scanned_files, 2u);
  EXPECT_EQ(without->skipped_files, 2u);
  EXPECT_THAT(without->limitations,
              ElementsAre("Content not inspected: photo.png", "Content not inspected: Pack.ZIP"));
}

TEST_F(DraftScanTest, TextFilesAreScannedUpToTenMebibytes) {
  files::testing::write_file(dir_ / "exact.txt", std::string(kTextScanLimit, 'a'));
  files::testing::write_file(dir_ / "over.txt", std::string(kTextScanLimit + 1, 'a'));
  DraftBuilder draft("d");
  draft.file(dir_ / "exact.txt", "exact.txt", true).file(dir_ / "over.txt", "over.txt", true);
  auto result = scan_stored_with_archives(draft.get(), false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->scanned_files, 1u);
  EXPECT_EQ(result->scanned_bytes, kTextScanLimit);
  EXPECT_EQ(result->skipped_files, 1u);
  EXPECT_THAT(result->limitations, ElementsAre("Text scan limit reached: over.txt"));
}

TEST_F(DraftScanTest, TextFileErrorsEndTheScan) {
  files::testing::write_file(dir_ / "latin1.txt", "caf\xE9");
  struct {
    std::filesystem::path path;
    const char* code;
  } cases[] = {{dir_ / "missing.txt", "IO_ERROR"}, {dir_ / "latin1.txt", "NOT_UTF8"}};
  for (const auto& c : cases) {
    DraftBuilder draft("d");
    draft.text("first.txt", kGithub).file(c.path, "x.txt", true);
    auto result = scan_stored_with_archives(draft.get(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), c.code);
  }
}

TEST_F(DraftScanTest, BrokenArchiveBecomesOneLimitationAndDropsItsFindings) {
  testing::write_zip(dir_ / "mixed.zip",
                     {{.name = "a.txt", .content = kGithub},
                      {.name = "b.txt", .content = kGithub},
                      {.name = "locked.txt", .content = kGithub, .encrypted = true}});
  DraftBuilder draft("d");
  draft.file(dir_ / "mixed.zip", "mixed.zip", false);
  auto result = scan_stored_with_archives(draft.get(), true);
  ASSERT_TRUE(result.has_value());
  EXPECT_THAT(result->findings, IsEmpty());
  EXPECT_EQ(result->scanned_files, 0u);
  EXPECT_EQ(result->skipped_files, 1u);
  EXPECT_THAT(result->limitations, ElementsAre("Archive could not be safely inspected: mixed.zip"));
}

TEST_F(DraftScanTest, SameRelativePathCollapsesEqualSpansIntoOneId) {
  files::testing::write_file(dir_ / "one" / "notes.txt", kGithub + "\n");
  files::testing::write_file(dir_ / "two" / "notes.txt", kGithub + "\n");
  DraftBuilder draft("d");
  draft.file(dir_ / "one" / "notes.txt", "notes.txt", true)
      .file(dir_ / "two" / "notes.txt", "notes.txt", true);
  auto result = scan_stored_with_archives(draft.get(), false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->scanned_files, 2u);
  ASSERT_EQ(result->findings.size(), 1u);
  EXPECT_EQ(result->findings[0].file_name, "notes.txt");
}

TEST_F(DraftScanTest, IdsAreStableAcrossScansAndDifferBetweenDrafts) {
  DraftBuilder first("draft-a");
  first.text("s.txt", kGithub);
  DraftBuilder second("draft-b");
  second.text("s.txt", kGithub);
  auto a1 = scan_stored_with_archives(first.get(), false);
  auto a2 = scan_stored_with_archives(first.get(), false);
  auto b = scan_stored_with_archives(second.get(), false);
  ASSERT_TRUE(a1 && a2 && b);
  ASSERT_EQ(a1->findings.size(), 1u);
  EXPECT_EQ(a1->findings[0].id, a2->findings[0].id);
  EXPECT_NE(a1->findings[0].id, b->findings[0].id);
}

// Sources are scanned several at a time; the result is the one a scan source after source gives:
// each file's findings are its own scan sorted by offset, files in name order, counts summed.
// Sizes differ so that a thread's buffer is reused for larger and smaller files.
TEST_F(DraftScanTest, ManySourcesGiveTheResultOfOneAfterAnother) {
  DraftBuilder draft("d");
  std::vector<std::pair<std::string, std::string>> texts;
  for (int i = 0; i < 12; ++i) {
    std::string name = "log-" + std::to_string(11 - i) + ".txt";
    std::string text =
        testing::make_corpus({.bytes = static_cast<std::size_t>(16 * 1024 * (1 + i * 7 % 5)),
                              .seed = static_cast<std::uint64_t>(i),
                              .secret_every = 4096});
    files::testing::write_file(dir_ / name, text);
    draft.file(dir_ / name, name, true);
    texts.emplace_back(name, std::move(text));
  }
  std::sort(texts.begin(), texts.end());
  std::vector<models::ScanFinding> expected;
  std::uint64_t bytes = 0;
  for (const auto& [name, text] : texts) {
    auto findings = scan_content("d", name, text, true);
    ASSERT_TRUE(findings.has_value());
    std::stable_sort(findings->begin(), findings->end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    for (auto& f : *findings) {
      if (!expected.empty() && expected.back().file_name == f.file_name &&
          expected.back().start == f.start && expected.back().end == f.end) {
        continue;
      }
      expected.push_back(std::move(f));
    }
    bytes += text.size();
  }
  auto result = scan_stored_with_archives(draft.get(), false);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->scanned_files, 12u);
  EXPECT_EQ(result->scanned_bytes, bytes);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(result->findings, expected);
}

// Whichever source finishes first, the error is the first failing source's in draft order.
TEST_F(DraftScanTest, FirstFailingSourceInOrderGivesTheError) {
  files::testing::write_file(dir_ / "latin1.txt", "caf\xE9");
  files::testing::write_file(dir_ / "big.txt", testing::make_corpus({.bytes = 1 << 20}));
  for (int round = 0; round < 5; ++round) {
    DraftBuilder draft("d");
    draft.file(dir_ / "big.txt", "big.txt", true)
        .file(dir_ / "latin1.txt", "latin1.txt", true)
        .file(dir_ / "missing.txt", "missing.txt", true);
    for (int i = 0; i < 6; ++i) draft.text("t" + std::to_string(i) + ".txt", kGithub);
    auto result = scan_stored_with_archives(draft.get(), false);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "NOT_UTF8");
  }
}

}  // namespace
}  // namespace scanner
