#include "files/draft_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "files/test_files.h"

namespace files {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using testing::ScratchDir;
using ::testing::UnorderedElementsAre;
using testing::write_file;

namespace fs = std::filesystem;

constexpr std::uint64_t kLimit = 262'144'000;

// A file of `size` bytes that takes no disk space: `head`, then zeros.
void write_sparse(const fs::path& path, std::string_view head, std::uint64_t size) {
  write_file(path, head);
  fs::resize_file(path, size);
}

void expect_error(const auto& result, std::string_view code, std::string_view message) {
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code(), code);
  EXPECT_EQ(result.error().message(), message);
}

class DraftStoreTest : public ::testing::Test {
 protected:
  DraftStore open_store() {
    auto store = DraftStore::open(dir_ / "cache" / "drafts");
    EXPECT_TRUE(store) << store.error();
    return std::move(*store);
  }

  std::vector<std::string> relative_paths(const models::Draft& draft) {
    std::vector<std::string> out;
    for (const auto& entry : draft.entries) out.push_back(entry.relative_path.value_or("<null>"));
    return out;
  }

  ScratchDir dir_;
  DraftStore store_ = open_store();
};

TEST_F(DraftStoreTest, TextDraftTakesItsNameTypeAndPreview) {
  struct Case {
    std::optional<std::string> suggested;
    std::string title;
    std::string mime;
  };
  const Case cases[] = {
      {std::nullopt, "snippet.txt", "text/plain"},
      {"", "snippet.txt", "text/plain"},
      {"  ", "snippet.txt", "text/plain"},
      {"...", "snippet.txt", "text/plain"},
      {"../../etc/passwd", "_.._etc_passwd", "text/plain"},
      {"a:b|c", "a_b_c", "text/plain"},
      {"notes.md", "notes.md", "text/markdown"},
      {"x.png", "x.png", "image/png"},  // named, not sniffed: still text
      {"data.unknownext", "data.unknownext", "text/plain"},
  };
  for (const auto& c : cases) {
    auto draft = store_.create_from_text("hello", c.suggested);
    ASSERT_TRUE(draft) << draft.error();
    EXPECT_EQ(draft->kind, models::DraftKind::text);
    EXPECT_EQ(draft->title, c.title);
    ASSERT_EQ(draft->entries.size(), 1u);
    const auto& entry = draft->entries[0];
    EXPECT_EQ(entry.name, c.title);
    EXPECT_EQ(entry.mime_type, c.mime) << c.title;
    EXPECT_TRUE(entry.is_text);
    EXPECT_EQ(entry.path, std::nullopt);
    EXPECT_EQ(entry.relative_path, std::nullopt);
    EXPECT_EQ(entry.size, 5u);
    EXPECT_EQ(draft->total_bytes, 5u);
    EXPECT_EQ(draft->text_preview, "hello");
    EXPECT_FALSE(draft->truncated_preview);
    EXPECT_THAT(draft->id, MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                        "[0-9a-f]{12}"));
  }
}

TEST_F(DraftStoreTest, TextPreviewIsCutOnACharacterBoundary) {
  const std::string exact(1'048'576, 'a');
  auto whole = store_.create_from_text(exact, std::nullopt);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->text_preview, exact);
  EXPECT_FALSE(whole->truncated_preview);

  const std::string longer = std::string(1'048'575, 'a') + "\xE2\x82\xAC";  // + euro sign
  auto cut = store_.create_from_text(longer, std::nullopt);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->text_preview, std::string(1'048'575, 'a'));
  EXPECT_TRUE(cut->truncated_preview);
  EXPECT_EQ(cut->total_bytes, 1'048'578u);
}

TEST_F(DraftStoreTest, TextLimits) {
  expect_error(store_.create_from_text("", std::nullopt), "INVALID_INPUT", "The text is empty.");
  EXPECT_TRUE(store_.create_from_text(std::string(kLimit, 'a'), std::nullopt));
  auto over = store_.create_from_text(std::string(kLimit + 1, 'a'), std::nullopt);
  expect_error(over, "UPLOAD_LIMIT", "The selected content exceeds the 250 MiB limit.");
  EXPECT_EQ(over.error().context().at("limitBytes"), 262144000);
}

TEST_F(DraftStoreTest, GetHandsOutACopyAndUnknownIdsHaveExpired) {
  auto draft = store_.create_from_text("secret text", "a.txt");
  ASSERT_TRUE(draft);
  auto copy = store_.get(draft->id);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->draft, *draft);
  ASSERT_EQ(copy->sources.size(), 1u);
  std::get<models::DraftSource::Text>(copy->sources[0].content).text = "changed";
  EXPECT_EQ(std::get<models::DraftSource::Text>(store_.get(draft->id)->sources[0].content).text,
            "secret text");

  // A new store (a restart) knows none of the earlier ids.
  DraftStore restarted = open_store();
  expect_error(restarted.get(draft->id), "DRAFT_NOT_FOUND",
               "The local draft has expired. Prepare it again.");
}

TEST_F(DraftStoreTest, OneFolderOrAMixOfItems) {
  write_file(dir_ / "Photos" / "a.jpg", "\xFF\xD8\xFF\xE0");
  write_file(dir_ / "Photos" / "sub" / "b.png", "\x89PNG\r\n\x1A\n");
  write_file(dir_ / "x.txt", "text");

  auto folder = store_.create_from_paths({dir_ / "Photos"});
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->kind, models::DraftKind::folder);
  EXPECT_EQ(folder->title, "Photos.zip");
  EXPECT_THAT(relative_paths(*folder), UnorderedElementsAre("a.jpg", "sub/b.png"));
  EXPECT_EQ(folder->total_bytes, 12u);
  for (const auto& entry : folder->entries) EXPECT_EQ(entry.path, std::nullopt);

  auto mixed = store_.create_from_paths({dir_ / "Photos", dir_ / "x.txt"});
  ASSERT_TRUE(mixed) << mixed.error();
  EXPECT_EQ(mixed->kind, models::DraftKind::multiple);
  EXPECT_THAT(mixed->title, MatchesRegex("parvela-[0-9a-f]{8}\\.zip"));
  EXPECT_THAT(relative_paths(*mixed),
              UnorderedElementsAre("Photos/a.jpg", "Photos/sub/b.png", "x.txt"));
  EXPECT_EQ(relative_paths(*mixed).back(), "x.txt");  // items keep the order they were given in

  // Sources line up with entries and keep the paths on disk.
  auto stored = store_.get(mixed->id);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->sources.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& file = std::get<models::DraftSource::File>(stored->sources[i].content);
    EXPECT_EQ(file.relative_path, *mixed->entries[i].relative_path);
    EXPECT_TRUE(fs::exists(file.path));
  }
}

TEST_F(DraftStoreTest, EmptyFoldersAndSpecialFiles) {
  fs::create_directories(dir_ / "empty");
  expect_error(store_.create_from_paths({dir_ / "empty"}), "INVALID_INPUT",
               "The selected folder does not contain a regular file.");
  expect_error(store_.create_from_paths({}), "INVALID_INPUT", "No file or folder was selected.");

  write_file(dir_ / "one.txt", "1");
  auto file = store_.create_from_paths({dir_ / "empty", dir_ / "one.txt"});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, models::DraftKind::file);
  EXPECT_EQ(file->title, "one.txt");
  EXPECT_THAT(relative_paths(*file), ElementsAre("one.txt"));

  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const fs::path& special : {dir_ / "fifo", fs::path("/dev/zero")}) {
    expect_error(store_.create_from_paths({special}), "INVALID_INPUT",
                 "Only regular files and folders can be shared.");
  }
  // Inside a folder the same are skipped.
  fs::create_directories(dir_ / "with-fifo");
  ASSERT_EQ(::mkfifo((dir_ / "with-fifo" / "pipe").c_str(), 0600), 0);
  write_file(dir_ / "with-fifo" / "real.txt", "r");
  auto skipped = store_.create_from_paths({dir_ / "with-fifo"});
  ASSERT_TRUE(skipped);
  EXPECT_THAT(relative_paths(*skipped), ElementsAre("real.txt"));

  expect_error(store_.create_from_paths({dir_ / "missing"}), "IO_ERROR",
               "A local file operation failed.");
}

TEST_F(DraftStoreTest, LinksAreRefusedWhereverTheyAre) {
  write_file(dir_ / "target.txt", "t");
  fs::create_directories(dir_ / "folder" / "deep");
  write_file(dir_ / "folder" / "ok.txt", "o");
  fs::create_symlink(dir_ / "target.txt", dir_ / "folder" / "deep" / "link.txt");
  fs::create_symlink(dir_ / "target.txt", dir_ / "link.txt");
  fs::create_directory_symlink(dir_ / "folder", dir_ / "folder-link");
  for (const fs::path& picked : {dir_ / "folder", dir_ / "link.txt", dir_ / "folder-link"}) {
    expect_error(store_.create_from_paths({picked}), "LINK_REJECTED",
                 "Symbolic links and Windows reparse points are not followed.");
  }
}

TEST_F(DraftStoreTest, NamesThatAreNotUnicodeAreRefused) {
  write_file(dir_ / "caf\xE9.txt", "latin-1 name");
  expect_error(store_.create_from_paths({dir_ / "caf\xE9.txt"}), "INVALID_INPUT",
               "A selected file name is not valid Unicode.");
}

TEST_F(DraftStoreTest, FolderEntryLimitCountsFolderFilesOnly) {
  auto fill = [](const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
  };
  fill(dir_ / "one", 6000);
  fill(dir_ / "two", 6000);
  auto over = store_.create_from_paths({dir_ / "one", dir_ / "two"});
  expect_error(over, "FOLDER_ENTRY_LIMIT", "The folder contains more than 10,000 files.");
  EXPECT_EQ(over.error().context().at("limit"), 10000);

  std::vector<fs::path> picked;
  for (int i = 0; i < 6000; ++i) picked.push_back(dir_ / "one" / ("f" + std::to_string(i)));
  for (int i = 0; i < 4001; ++i) picked.push_back(dir_ / "two" / ("f" + std::to_string(i)));
  auto direct = store_.create_from_paths(picked);
  ASSERT_TRUE(direct) << direct.error();
  EXPECT_EQ(direct->entries.size(), 10'001u);
}

TEST_F(DraftStoreTest, ContentLimitOverAllItems) {
  write_sparse(dir_ / "exact.bin", "", kLimit);
  EXPECT_TRUE(store_.create_from_paths({dir_ / "exact.bin"}));
  write_sparse(dir_ / "a.bin", "", kLimit / 2);
  write_sparse(dir_ / "b.bin", "", kLimit / 2 + 1);
  auto over = store_.create_from_paths({dir_ / "a.bin", dir_ / "b.bin"});
  expect_error(over, "UPLOAD_LIMIT", "The selected content exceeds the 250 MiB limit.");
  EXPECT_EQ(over.error().context().at("limitBytes"), 262144000);
}

TEST_F(DraftStoreTest, EnvFilesAndTypes) {
  write_file(dir_ / ".env", "KEY=value\n");
  write_file(dir_ / "prod.env", "KEY=value\n");
  auto hidden = store_.create_from_paths({dir_ / ".env"});
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->entries[0].mime_type, "application/octet-stream");
  EXPECT_FALSE(hidden->entries[0].is_text);
  EXPECT_EQ(hidden->text_preview, std::nullopt);
  auto named = store_.create_from_paths({dir_ / "prod.env"});
  ASSERT_TRUE(named);
  EXPECT_TRUE(named->entries[0].is_text);
  EXPECT_EQ(named->text_preview, "KEY=value\n");
}

TEST_F(DraftStoreTest, PreviewsOfFiles) {
  write_file(dir_ / "logo.svg", "<svg/>");
  auto svg = store_.create_from_paths({dir_ / "logo.svg"});
  ASSERT_TRUE(svg);
  EXPECT_TRUE(svg->entries[0].is_text);
  EXPECT_EQ(svg->text_preview, "<svg/>");
  EXPECT_EQ(svg->image_preview_data_url, std::nullopt);

  write_file(dir_ / "tiny.png", "\x89PNG\r\n\x1A\n");
  auto png = store_.create_from_paths({dir_ / "tiny.png"});
  ASSERT_TRUE(png);
  EXPECT_EQ(png->image_preview_data_url, "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(png->text_preview, std::nullopt);

  const std::string png_magic = "\x89PNG\r\n\x1A\n";
  write_sparse(dir_ / "max.png", png_magic, 26'214'400);
  auto largest = store_.create_from_paths({dir_ / "max.png"});
  ASSERT_TRUE(largest);
  ASSERT_TRUE(largest->image_preview_data_url);
  EXPECT_EQ(largest->image_preview_data_url->size(), 22 + 26'214'400 / 3 * 4 + 4);
  write_sparse(dir_ / "big.png", png_magic, 26'214'401);
  auto too_big = store_.create_from_paths({dir_ / "big.png"});
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->image_preview_data_url, std::nullopt);

  // A text file must be UTF-8 where it is previewed.
  write_file(dir_ / "latin1.txt", "caf\xE9");
  expect_error(store_.create_from_paths({dir_ / "latin1.txt"}), "NOT_UTF8",
               "The file is not valid UTF-8 text.");
  // A long text file is previewed up to 1 MiB and marked as cut.
  write_file(dir_ / "long.log", std::string(1'048'577, 'l'));
  auto long_log = store_.create_from_paths({dir_ / "long.log"});
  ASSERT_TRUE(long_log);
  EXPECT_EQ(long_log->text_preview->size(), 1'048'576u);
  EXPECT_TRUE(long_log->truncated_preview);
}

TEST_F(DraftStoreTest, WalkFailuresAreReported) {
  if (::geteuid() != 0) {
    write_file(dir_ / "top" / "closed" / "f.txt", "f");
    fs::permissions(dir_ / "top" / "closed", fs::perms::none);
    expect_error(store_.create_from_paths({dir_ / "top"}), "WALK_ERROR",
                 "The folder could not be inspected.");
    return;
  }
  // Root reads any folder: the walk runs in a child that has dropped to nobody, who may reach
  // the top folder but not the closed one. The walked folders live in /tmp, as the temporary
  // folder of the tests may lie below one that nobody cannot enter (a clone in /root, mode 0700).
  // This process has no other thread to fork away from.
  std::string shared = "/tmp/parvela-walk-XXXXXX";
  ASSERT_NE(::mkdtemp(shared.data()), nullptr);
  const fs::path top = fs::path(shared) / "top";
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignored;
      fs::permissions(path / "top" / "closed", fs::perms::owner_all, ignored);
      fs::remove_all(path, ignored);
    }
  } remove{shared};
  write_file(top / "closed" / "f.txt", "f");
  fs::permissions(top / "closed", fs::perms::none);
  fs::permissions(shared, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(2);
    }
    if (::access(top.c_str(), R_OK | X_OK) != 0) ::_exit(3);
    auto result = store_.create_from_paths({top});
    const bool refused = !result && result.error().code() == "WALK_ERROR" &&
                         result.error().message() == "The folder could not be inspected.";
    ::_exit(refused ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the walk did not fail with WALK_ERROR; 2: no nobody; 3: nobody cannot reach " << top;
}

TEST(DraftStoreOpen, MakesAPrivateFolderAndPurgesOldLeftovers) {
  ScratchDir dir;
  const fs::path root = dir / "drafts";
  fs::create_directories(root);
  fs::permissions(root, fs::perms::all);  // a loose folder from an earlier version
  const auto now = std::chrono::system_clock::now();
  const auto set_mtime = [](const fs::path& path, std::chrono::system_clock::time_point when) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
    const timespec times[2] = {{ns.count() / 1'000'000'000, ns.count() % 1'000'000'000},
                               {ns.count() / 1'000'000'000, ns.count() % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const auto day = std::chrono::seconds(86'400);

  write_file(root / "old-folder" / "nested" / "archive.zip", "zip");
  write_file(root / "stale.txt", "old");
  write_file(root / "boundary.txt", "kept");
  write_file(root / "fresh" / "file.txt", "new");
  write_file(dir / "outside.txt", "target");
  fs::create_symlink(dir / "outside.txt", root / "old-link");
  set_mtime(root / "old-folder", now - day - std::chrono::seconds(1));
  set_mtime(root / "stale.txt", now - day - std::chrono::nanoseconds(1000));
  set_mtime(root / "boundary.txt", now - day);
  set_mtime(root / "old-link", now - 2 * day);

  auto store = DraftStore::open(root, now);
  ASSERT_TRUE(store) << store.error();
  EXPECT_FALSE(fs::exists(root / "old-folder"));
  EXPECT_FALSE(fs::exists(root / "stale.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "old-link")));
  EXPECT_TRUE(fs::exists(root / "boundary.txt"));
  EXPECT_TRUE(fs::exists(root / "fresh" / "file.txt"));
  EXPECT_EQ(testing::read_file(dir / "outside.txt"), "target");

  struct stat status {};
  ASSERT_EQ(::stat(root.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  auto made = DraftStore::open(dir / "new" / "cache" / "drafts");
  ASSERT_TRUE(made);
  ASSERT_EQ(::stat((dir / "new" / "cache" / "drafts").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  write_file(dir / "a-file", "x");
  auto blocked = DraftStore::open(dir / "a-file" / "drafts");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code(), "IO_ERROR");
}

}  // namespace
}  // namespace files
