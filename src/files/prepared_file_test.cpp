#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "files/draft_store.h"
#include "files/test_files.h"

namespace files {
namespace {

using ::testing::ElementsAre;
using testing::read_file;
using testing::ScratchDir;
using ::testing::UnorderedElementsAre;
using testing::write_file;

namespace fs = std::filesystem;

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

// One entry as the archive's central directory records it, read from the raw bytes.
struct CentralEntry {
  std::string name;
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t extra_length = 0;
  std::uint16_t comment_length = 0;
  std::uint32_t external = 0;
  std::uint32_t local_offset = 0;
};

std::vector<CentralEntry> central_directory(const std::string& bytes) {
  // No archive comment: the end record is the last 22 bytes.
  const std::size_t end = bytes.size() - 22;
  EXPECT_EQ(le32(bytes, end), 0x06054b50u);
  EXPECT_EQ(le16(bytes, end + 20), 0u) << "archive comment";
  std::size_t at = le32(bytes, end + 16);
  std::vector<CentralEntry> out;
  for (std::uint16_t i = 0, n = le16(bytes, end + 10); i < n; ++i) {
    EXPECT_EQ(le32(bytes, at), 0x02014b50u);
    CentralEntry e;
    e.made_by = le16(bytes, at + 4);
    e.flags = le16(bytes, at + 8);
    e.method = le16(bytes, at + 10);
    e.dos_time = le16(bytes, at + 12);
    e.dos_date = le16(bytes, at + 14);
    const std::uint16_t name_length = le16(bytes, at + 28);
    e.extra_length = le16(bytes, at + 30);
    e.comment_length = le16(bytes, at + 32);
    e.external = le32(bytes, at + 38);
    e.local_offset = le32(bytes, at + 42);
    e.name = bytes.substr(at + 46, name_length);
    // The local header must agree: no extra field there either (no ZIP64, no timestamps).
    EXPECT_EQ(le32(bytes, e.local_offset), 0x04034b50u);
    EXPECT_EQ(le16(bytes, e.local_offset + 28), 0u) << e.name << ": local extra field";
    EXPECT_EQ(le16(bytes, e.local_offset + 10), e.dos_time);
    EXPECT_EQ(le16(bytes, e.local_offset + 12), e.dos_date);
    out.push_back(e);
    at += 46 + name_length + e.extra_length + e.comment_length;
  }
  return out;
}

// Every entry's content, read back through libzip.
std::map<std::string, std::string> unpack(const fs::path& archive) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(zip, nullptr) << "libzip error " << error;
  if (zip == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
    EXPECT_EQ(st.encryption_method, ZIP_EM_NONE);
    std::string content(st.size, '\0');
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(file, content.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(file);
    out[st.name] = content;
  }
  zip_close(zip);
  return out;
}

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

class PrepareFileTest : public ::testing::Test {
 protected:
  PrepareFileTest() : store_(std::move(DraftStore::open(dir_ / "drafts").value())) {}

  models::StoredDraft stored(const tl::expected<models::Draft, error::AppError>& draft) {
    EXPECT_TRUE(draft) << draft.error();
    return store_.get(draft->id).value();
  }

  ScratchDir dir_;
  DraftStore store_;
};

TEST_F(PrepareFileTest, TextIsWrittenToAPrivateFileOfItsOwn) {
  auto draft = stored(store_.create_from_text("# notes\n", "notes.md"));
  auto prepared = store_.prepare_file(draft);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->path.filename(), "notes.md");
  EXPECT_EQ(prepared->path.parent_path().parent_path(), store_.root());
  EXPECT_EQ(prepared->path.parent_path().filename().string().size(), 36u);
  EXPECT_EQ(prepared->file_name, "notes.md");
  EXPECT_EQ(prepared->content_type, "text/plain");
  EXPECT_EQ(prepared->size, 8u);
  EXPECT_TRUE(prepared->temporary);
  EXPECT_EQ(read_file(prepared->path), "# notes\n");
  EXPECT_EQ(mode_of(prepared->path), 0600u);
  EXPECT_EQ(mode_of(prepared->path.parent_path()), 0700u);
}

TEST_F(PrepareFileTest, ASinglePickedFileIsSentInPlace) {
  write_file(dir_ / "photo.png", "\x89PNG\r\n\x1A\n");
  auto draft = stored(store_.create_from_paths({dir_ / "photo.png"}));
  auto prepared = store_.prepare_file(draft);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->path, dir_ / "photo.png");
  EXPECT_EQ(prepared->file_name, "photo.png");
  EXPECT_EQ(prepared->content_type, "image/png");
  EXPECT_EQ(prepared->size, 8u);
  EXPECT_FALSE(prepared->temporary);
  EXPECT_TRUE(fs::is_empty(store_.root()));
}

TEST_F(PrepareFileTest, ArchiveLayoutReadBack) {
  write_file(dir_ / "Project" / "README.md", "# read me\n");
  write_file(dir_ / "Project" / "src" / "main.cpp", std::string(5000, 'c'));
  write_file(dir_ / "Project" / "caf\xC3\xA9.txt", "accent");
  fs::create_directories(dir_ / "Project" / "empty" / "deeper");
  fs::last_write_time(dir_ / "Project" / "README.md", fs::file_time_type::clock::now());
  ::chmod((dir_ / "Project" / "README.md").c_str(), 0755);

  auto draft = stored(store_.create_from_paths({dir_ / "Project"}));
  auto prepared = store_.prepare_file(draft);
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_EQ(prepared->file_name, "Project.zip");
  EXPECT_EQ(prepared->content_type, "application/zip");
  EXPECT_TRUE(prepared->temporary);
  EXPECT_EQ(prepared->size, fs::file_size(prepared->path));
  EXPECT_EQ(mode_of(prepared->path), 0600u);

  const std::string bytes = read_file(prepared->path);
  std::vector<std::string> names;
  for (const CentralEntry& e : central_directory(bytes)) {
    names.push_back(e.name);
    EXPECT_EQ(e.method, 8) << e.name;                          // deflate
    EXPECT_EQ(e.dos_date, (0 << 9) | (1 << 5) | 1) << e.name;  // 1980-01-01
    EXPECT_EQ(e.dos_time, 0) << e.name;                        // 00:00:00
    EXPECT_EQ(e.made_by >> 8, 3) << e.name;                    // Unix
    EXPECT_EQ(e.external >> 16, 0100600u) << e.name;
    EXPECT_EQ(e.flags & 1, 0) << e.name;  // not encrypted
    EXPECT_EQ(e.extra_length, 0) << e.name;
    EXPECT_EQ(e.comment_length, 0) << e.name;
  }
  // Entries follow the draft's sources; no folder entries, the empty folders leave no trace.
  std::vector<std::string> expected;
  for (const auto& entry : draft.draft.entries) expected.push_back(*entry.relative_path);
  EXPECT_EQ(names, expected);
  EXPECT_THAT(names, UnorderedElementsAre("README.md", "src/main.cpp", "caf\xC3\xA9.txt"));

  const auto content = unpack(prepared->path);
  EXPECT_EQ(content.at("README.md"), "# read me\n");
  EXPECT_EQ(content.at("src/main.cpp"), std::string(5000, 'c'));
  EXPECT_EQ(content.at("caf\xC3\xA9.txt"), "accent");
}

TEST_F(PrepareFileTest, OneFileOfAFolderAndMixedTextsAreStillZipped) {
  write_file(dir_ / "only" / "one.txt", "1");
  auto folder = stored(store_.create_from_paths({dir_ / "only"}));
  auto prepared = store_.prepare_file(folder);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->file_name, "only.zip");
  EXPECT_THAT(unpack(prepared->path),
              ElementsAre(std::pair<const std::string, std::string>("one.txt", "1")));

  // Several sources, texts among them; an empty name becomes "file-<position>".
  models::StoredDraft mixed = folder;
  mixed.draft.kind = models::DraftKind::multiple;
  mixed.sources.push_back(models::DraftSource{models::DraftSource::Text{"snippet.txt", "hi"}});
  mixed.sources.push_back(models::DraftSource{models::DraftSource::Text{"", "unnamed"}});
  auto packed = store_.prepare_file(mixed);
  ASSERT_TRUE(packed) << packed.error();
  const auto content = unpack(packed->path);
  EXPECT_EQ(content.at("snippet.txt"), "hi");
  EXPECT_EQ(content.at("file-2"), "unnamed");
}

TEST_F(PrepareFileTest, ArchiveNamesFollowTheTitle) {
  write_file(dir_ / "d" / "f.txt", "f");
  const auto draft = stored(store_.create_from_paths({dir_ / "d"}));
  const std::pair<std::string, std::string> cases[] = {
      {"Photos.zip", "Photos.zip"}, {"Report.ZIP", "Report.ZIP"}, {"report", "report.zip"},
      {"...", "parvela.zip"},       {"a/b", "a_b.zip"},
  };
  for (const auto& [title, name] : cases) {
    models::StoredDraft renamed = draft;
    renamed.draft.title = title;
    auto prepared = store_.prepare_file(renamed);
    ASSERT_TRUE(prepared) << title;
    EXPECT_EQ(prepared->file_name, name);
    EXPECT_EQ(prepared->path.filename(), name);
  }
}

TEST_F(PrepareFileTest, PreparingTwiceGivesTwoFoldersOfTheSameContent) {
  write_file(dir_ / "d" / "f.txt", "same");
  const auto draft = stored(store_.create_from_paths({dir_ / "d"}));
  auto first = store_.prepare_file(draft);
  auto second = store_.prepare_file(draft);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path.parent_path(), second->path.parent_path());
  EXPECT_EQ(unpack(first->path), unpack(second->path));
  EXPECT_EQ(store_.get(draft.draft.id).value(), draft);
}

TEST_F(PrepareFileTest, DuplicateEntryNamesAreRefused) {
  write_file(dir_ / "one" / "a.txt", "1");
  write_file(dir_ / "two" / "a.txt", "2");
  const auto draft =
      stored(store_.create_from_paths({dir_ / "one" / "a.txt", dir_ / "two" / "a.txt"}));
  auto prepared = store_.prepare_file(draft);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().code(), "ARCHIVE_ERROR");
  EXPECT_EQ(prepared.error().message(), "The safe ZIP archive could not be created.");
}

TEST_F(PrepareFileTest, FilesChangedAfterTheDraftWasMade) {
  write_file(dir_ / "d" / "a.txt", "a");
  write_file(dir_ / "d" / "b.txt", "b");
  write_file(dir_ / "elsewhere.txt", "private");
  const auto draft = stored(store_.create_from_paths({dir_ / "d"}));

  fs::remove(dir_ / "d" / "b.txt");
  auto deleted = store_.prepare_file(draft);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().code(), "IO_ERROR");

  fs::create_symlink(dir_ / "elsewhere.txt", dir_ / "d" / "b.txt");
  auto linked = store_.prepare_file(draft);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().code(), "LINK_REJECTED");

  fs::remove(dir_ / "d" / "b.txt");
  ASSERT_EQ(::mkfifo((dir_ / "d" / "b.txt").c_str(), 0600), 0);
  auto fifo = store_.prepare_file(draft);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "Only regular files and folders can be shared.");

  // The user's files are as they were.
  EXPECT_EQ(read_file(dir_ / "d" / "a.txt"), "a");
  EXPECT_EQ(read_file(dir_ / "elsewhere.txt"), "private");
}

TEST_F(PrepareFileTest, ContentThatGrewPastTheLimitIsRefusedWhileReading) {
  write_file(dir_ / "d" / "small.log", "x");
  write_file(dir_ / "d" / "other.log", "y");
  const auto draft = stored(store_.create_from_paths({dir_ / "d"}));
  // Zeros compress to almost nothing: only the amount read can tell.
  fs::resize_file(dir_ / "d" / "small.log", 262'144'001);
  auto prepared = store_.prepare_file(draft);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().code(), "UPLOAD_LIMIT");
  EXPECT_EQ(prepared.error().context().at("limitBytes"), 262144000);
}

TEST_F(PrepareFileTest, IncompressibleContentAtTheLimitGivesAnArchiveOverIt) {
  // Random bytes do not deflate: 250 MiB of them plus the headers are over 250 MiB.
  fs::create_directories(dir_ / "d");
  {
    std::ofstream out(dir_ / "d" / "random.bin", std::ios::binary);
    std::uint64_t state = 7;
    std::vector<std::uint64_t> block(1 << 16);
    for (std::uint64_t left = 262'144'000; left > 0;) {
      for (auto& word : block) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        word = z ^ (z >> 27);
      }
      const auto n = std::min<std::uint64_t>(left, block.size() * 8);
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  const auto draft = stored(store_.create_from_paths({dir_ / "d"}));
  EXPECT_EQ(draft.draft.total_bytes, 262'144'000u);
  auto prepared = store_.prepare_file(draft);
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().code(), "UPLOAD_LIMIT");
  EXPECT_EQ(prepared.error().message(), "The selected content exceeds the 250 MiB limit.");
}

}  // namespace
}  // namespace files
