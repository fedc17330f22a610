#include "scanner/archive_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "files/test_files.h"
#include "scanner/test_archives.h"

namespace scanner {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::ZipEntry;

const std::string kGithub = "ghp_aB3dE5gH7jK9mN1pQ2sTuV4wX6yZ8a0bC1dE";

class ArchiveScanTest : public ::testing::Test {
 protected:
  tl::expected<ArchiveScan, error::AppError> scan(const std::vector<ZipEntry>& entries) {
    testing::write_zip(path_, entries);
    return scan_archive("draft", path_, "in/bundle.zip");
  }

  files::testing::ScratchDir dir_;
  std::filesystem::path path_ = dir_ / "bundle.zip";
};

TEST_F(ArchiveScanTest, ScansTextEntriesAndSaysWhatItSkipped) {
  auto result = scan({
      {.name = "src/app.ts", .content = "const t = \"" + kGithub + "\";\n"},
      {.name = "docs/"},
      {.name = ".env", .content = "API_KEY=abcdef\n"},
      {.name = "config/app.ENV", .content = "API_KEY=abcdef\n"},
      {.name = "../escape.txt", .content = kGithub},
      {.name = "a/../../escape.txt", .content = kGithub},
      {.name = "/etc/passwd.txt", .content = kGithub},
      {.name = "a/../inside.txt", .content = "plain\n", .method = ZIP_CM_STORE},
      {.name = "win\\path.md", .content = "notes\n"},
      {.name = "picture.png", .content = "\x89PNG"},
      {.name = "latin1.txt", .content = "caf\xE9\n"},
      {.name = "link.txt", .content = "/etc/shadow", .unix_mode = 0120777},
  });
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(result->entries_scanned, 4u);  // app.ts, app.ENV, inside.txt, path.md
  EXPECT_EQ(result->entries_skipped, 7u);  // .env, three unsafe, png, latin1, link
  EXPECT_THAT(result->limitations, ElementsAre("Unsafe archive path ignored: in/bundle.zip",
                                               "Unsafe archive path ignored: in/bundle.zip",
                                               "Unsafe archive path ignored: in/bundle.zip",
                                               "Archive symlink ignored: in/bundle.zip::link.txt"));
  ASSERT_EQ(result->findings.size(), 2u);
  EXPECT_EQ(result->findings[0].rule_id, "GITHUB_TOKEN");
  EXPECT_EQ(result->findings[0].file_name, "in/bundle.zip::src/app.ts");
  EXPECT_FALSE(result->findings[0].can_redact);
  EXPECT_EQ(result->findings[1].rule_id, "SENSITIVE_ENV");
  EXPECT_EQ(result->findings[1].file_name, "in/bundle.zip::config/app.ENV");
  EXPECT_EQ(result->bytes_scanned,
            std::string("const t = \"" + kGithub + "\";\n").size() + 15 + 6 + 6);
}

TEST_F(ArchiveScanTest, SharesOneTextBudgetAcrossEntries) {
  const std::string six_mib(6 << 20, 'a');
  auto result = scan({{.name = "one.txt", .content = six_mib},
                      {.name = "two.txt", .content = six_mib},
                      {.name = "three.txt", .content = "small"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->entries_scanned, 2u);
  EXPECT_EQ(result->entries_skipped, 1u);
  EXPECT_THAT(result->limitations,
              ElementsAre("Archive text scan limit reached: in/bundle.zip::two.txt"));
}

TEST_F(ArchiveScanTest, AnEntryThatUsesUpTheBudgetEndsTextScanning) {
  auto result = scan({{.name = "all.txt", .content = std::string(kArchiveTextBudget, 'a')},
                      {.name = "empty.txt", .content = ""},
                      {.name = "blob.bin", .content = "x"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->entries_scanned, 1u);
  EXPECT_EQ(result->entries_skipped, 2u);
  EXPECT_EQ(result->bytes_scanned, kArchiveTextBudget);
  EXPECT_THAT(result->limitations,
              ElementsAre("Archive text scan limit reached: in/bundle.zip::empty.txt"));
}

TEST_F(ArchiveScanTest, EntryLimitIsTenThousand) {
  for (std::size_t count : {std::size_t{10'000}, std::size_t{10'001}}) {
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
      entries.push_back({.name = "f" + std::to_string(i) + ".bin", .method = ZIP_CM_STORE});
    }
    auto result = scan(entries);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->entries_skipped, count);
    if (count == 10'000) {
      EXPECT_THAT(result->limitations, IsEmpty());
    } else {
      EXPECT_THAT(result->limitations,
                  ElementsAre("Archive entry limit reached: in/bundle.zip (10000 maximum)"));
    }
  }
}

// An archive inside the archive is not a text entry: it is skipped unopened, whatever it holds.
TEST_F(ArchiveScanTest, NestedArchivesAreNotOpened) {
  testing::write_zip(dir_ / "inner.zip", {{.name = "leak.txt", .content = kGithub}});
  auto result =
      scan({{.name = "inner.zip", .content = files::testing::read_file(dir_ / "inner.zip")},
            {.name = "notes.md", .content = "nothing here\n"}});
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->entries_scanned, 1u);
  EXPECT_EQ(result->entries_skipped, 1u);
  EXPECT_THAT(result->findings, IsEmpty());
  EXPECT_THAT(result->limitations, IsEmpty());
}

TEST_F(ArchiveScanTest, UnreadableEntriesFailTheWholeArchive) {
  struct {
    const char* what;
    ZipEntry entry;
  } cases[] = {
      {"encrypted", {.name = "secret.txt", .content = kGithub, .encrypted = true}},
      {"bzip2", {.name = "packed.txt", .content = kGithub, .method = ZIP_CM_BZIP2}},
      {"encrypted directory", {.name = "dir/", .encrypted = true}},
  };
  for (const auto& c : cases) {
    auto result = scan({{.name = "first.txt", .content = kGithub}, c.entry});
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_EQ(result.error().code(), "ARCHIVE_SCAN_FAILED") << c.what;
    EXPECT_EQ(result.error().message(), "The archive could not be inspected safely.");
  }
}

TEST_F(ArchiveScanTest, DamagedOrForeignFilesFail) {
  testing::write_zip(path_, {{.name = "a.txt", .content = kGithub + kGithub + kGithub}});
  std::string whole = files::testing::read_file(path_);
  for (std::string bytes :
       {std::string("not a zip at all"), whole.substr(0, whole.size() / 2), std::string()}) {
    files::testing::write_file(path_, bytes);
    auto result = scan_archive("draft", path_, "in/bundle.zip");
    EXPECT_FALSE(result.has_value()) << bytes.size();
  }
  auto missing = scan_archive("draft", dir_ / "missing.zip", "missing.zip");
  EXPECT_FALSE(missing.has_value());
}

TEST_F(ArchiveScanTest, MemoryAndFileReadersAgree) {
  testing::write_zip(path_, {{.name = "a.env", .content = "DB_PASSWORD=hunter22\n"}});
  auto from_file = scan_archive("draft", path_, "in/bundle.zip");
  auto from_memory = scan_archive_bytes("draft", files::testing::read_file(path_), "in/bundle.zip");
  ASSERT_TRUE(from_file.has_value());
  ASSERT_TRUE(from_memory.has_value());
  EXPECT_EQ(from_file->findings, from_memory->findings);
  EXPECT_EQ(from_file->findings.size(), 1u);
}

}  // namespace
}  // namespace scanner
