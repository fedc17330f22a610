#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "files/draft_store.h"
#include "files/test_files.h"
#include "scanner/draft_scan.h"

namespace files {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

namespace fs = std::filesystem;

const std::string kToken = "ghp_" + std::string("abcdefghijklmnopqrstuvwxyz0123456789");
const std::string kAwsKey = "AKIAIOSFODNN7EXAMPLE";

class RedactionTest : public ::testing::Test {
 protected:
  RedactionTest() : store_(std::move(DraftStore::open(dir_ / "drafts").value())) {}

  // Ids of the findings of a fresh scan of `draft_id` whose rule is `rule`.
  std::vector<std::string> finding_ids(const std::string& draft_id, std::string_view rule) {
    auto scan = scanner::scan_stored_with_archives(store_.get(draft_id).value(), false);
    EXPECT_TRUE(scan) << scan.error();
    std::vector<std::string> out;
    for (const auto& finding : scan->findings) {
      if (finding.rule_id == rule) out.push_back(finding.id);
    }
    return out;
  }

  ScratchDir dir_;
  DraftStore store_;
};

TEST_F(RedactionTest, ATextDraftBecomesANewDraftAndTheOldOneStays) {
  const std::string text = "token: " + kToken + "\n";
  auto draft = store_.create_from_text(text, "notes.txt");
  ASSERT_TRUE(draft);
  const auto ids = finding_ids(draft->id, "GITHUB_TOKEN");
  ASSERT_EQ(ids.size(), 1u);

  auto redacted = store_.redact(draft->id, {ids[0], ids[0], "not-an-id"});
  ASSERT_TRUE(redacted) << redacted.error();
  const std::string expected = "token: [REDACTED:GITHUB_TOKEN]\n";
  EXPECT_NE(redacted->id, draft->id);
  EXPECT_EQ(redacted->kind, models::DraftKind::text);
  EXPECT_EQ(redacted->title, "notes.txt");
  ASSERT_EQ(redacted->entries.size(), 1u);
  EXPECT_EQ(redacted->entries[0].size, expected.size());
  EXPECT_EQ(redacted->entries[0].mime_type, "text/plain");
  EXPECT_EQ(redacted->total_bytes, expected.size());
  EXPECT_EQ(redacted->text_preview, expected);
  const auto stored = store_.get(redacted->id).value();
  EXPECT_EQ(std::get<models::DraftSource::Text>(stored.sources[0].content).text, expected);

  // The scanned draft is unchanged, and a text redaction writes nothing but its empty folder.
  EXPECT_EQ(std::get<models::DraftSource::Text>(store_.get(draft->id)->sources[0].content).text,
            text);
  EXPECT_TRUE(fs::is_empty(store_.root() / redacted->id));
}

TEST_F(RedactionTest, TwoSelectedFindingsOnOneLineAreBothReplaced) {
  auto draft = store_.create_from_text("a " + kToken + " b " + kAwsKey + " c", std::nullopt);
  ASSERT_TRUE(draft);
  auto ids = finding_ids(draft->id, "GITHUB_TOKEN");
  const auto aws = finding_ids(draft->id, "AWS_ACCESS_KEY");
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(aws.size(), 1u);
  ids.push_back(aws[0]);
  auto redacted = store_.redact(draft->id, ids);
  ASSERT_TRUE(redacted) << redacted.error();
  EXPECT_EQ(redacted->text_preview, "a [REDACTED:GITHUB_TOKEN] b [REDACTED:AWS_ACCESS_KEY] c");
}

TEST_F(RedactionTest, AFolderDraftGetsARedactedCopyAndKeepsItsOtherFiles) {
  const std::string config = "first line\napi: " + kToken + "\n";
  write_file(dir_ / "proj" / "conf" / "app.yml", config);
  write_file(dir_ / "proj" / "logo.png", "\x89PNG\r\n\x1A\n");
  auto draft = store_.create_from_paths({dir_ / "proj"});
  ASSERT_TRUE(draft) << draft.error();
  const auto ids = finding_ids(draft->id, "GITHUB_TOKEN");
  ASSERT_EQ(ids.size(), 1u);

  auto redacted = store_.redact(draft->id, ids);
  ASSERT_TRUE(redacted) << redacted.error();
  EXPECT_EQ(redacted->kind, models::DraftKind::folder);
  EXPECT_EQ(redacted->title, "proj.zip");
  const auto stored = store_.get(redacted->id).value();
  ASSERT_EQ(stored.sources.size(), 2u);

  const std::string expected = "first line\napi: [REDACTED:GITHUB_TOKEN]\n";
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& entry = redacted->entries[i];
    const auto& file = std::get<models::DraftSource::File>(stored.sources[i].content);
    EXPECT_EQ(file.relative_path, *entry.relative_path);
    EXPECT_EQ(entry.path, std::nullopt);
    total += entry.size;
    if (*entry.relative_path == "conf/app.yml") {
      EXPECT_EQ(file.path, store_.root() / redacted->id / "conf" / "app.yml");
      EXPECT_EQ(read_file(file.path), expected);
      EXPECT_EQ(entry.size, expected.size());
      EXPECT_EQ(entry.name, "app.yml");
      EXPECT_EQ(entry.mime_type, "application/x-yaml");
      EXPECT_TRUE(entry.is_text);
      struct stat status {};
      ASSERT_EQ(::stat(file.path.c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 0777, 0600u);
    } else {
      EXPECT_EQ(file.path, dir_ / "proj" / "logo.png");
      EXPECT_EQ(entry.mime_type, "image/png");
      EXPECT_FALSE(entry.is_text);
    }
  }
  EXPECT_EQ(redacted->total_bytes, total);
  // The user's own file is untouched.
  EXPECT_EQ(read_file(dir_ / "proj" / "conf" / "app.yml"), config);
}

TEST_F(RedactionTest, NothingSelectedIsRefused) {
  auto draft = store_.create_from_text("key " + kToken, std::nullopt);
  auto other = store_.create_from_text("key " + kToken, std::nullopt);
  ASSERT_TRUE(draft && other);
  // An id of another draft with the same text selects nothing here.
  auto foreign = store_.redact(draft->id, finding_ids(other->id, "GITHUB_TOKEN"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().code(), "INVALID_INPUT");
  EXPECT_EQ(foreign.error().message(), "No redaction target was selected.");

  auto missing = store_.redact("00000000-0000-4000-8000-000000000000", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "DRAFT_NOT_FOUND");
}

TEST_F(RedactionTest, IdsFromBeforeAFileChangedSelectNothing) {
  write_file(dir_ / "env.txt", "token " + kToken + "\n");
  auto draft = store_.create_from_paths({dir_ / "env.txt"});
  ASSERT_TRUE(draft);
  const auto ids = finding_ids(draft->id, "GITHUB_TOKEN");
  ASSERT_EQ(ids.size(), 1u);
  write_file(dir_ / "env.txt", "moved: " + kToken + "\n");
  auto redacted = store_.redact(draft->id, ids);
  ASSERT_FALSE(redacted);
  EXPECT_EQ(redacted.error().message(), "No redaction target was selected.");
}

}  // namespace
}  // namespace files
