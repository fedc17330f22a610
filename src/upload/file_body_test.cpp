/*
 * Checks FileBody against real temporary files: one streamed whole, and several altered between
 * being picked and being opened. The identity is recorded first, then the file is changed, then
 * open() must refuse it with the exact cause text.
 */
#include "upload/file_body.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "upload/test_helpers.h"

namespace upload {
namespace {

namespace fs = std::filesystem;
using testing::TempFile;

// lstat describes a link itself rather than its target, in line with open(), which does not follow
// one.
models::FileIdentity identity_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Reads until the body returns 0. With this buffer a file of 5000 bytes takes five full reads and
// a sixth that returns 0.
std::string read_all(FileBody& body) {
  std::string out;
  std::array<char, 1000> buffer{};
  for (;;) {
    auto got = body.read(buffer);
    EXPECT_TRUE(got) << got.error();
    if (!got || *got == 0) return out;
    out.append(buffer.data(), *got);
  }
}

TEST(FileBody, SendsExactlyThePickedFile) {
  TempFile file(5000);
  std::string chunks;
  auto body = FileBody::open(file.path(), 5000, identity_of(file.path()),
                             [&](std::string_view chunk) { chunks += chunk; });
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(read_all(**body), file.contents());
  EXPECT_EQ(chunks, file.contents());
  EXPECT_FALSE((*body)->changed());
}

TEST(FileBody, RefusesAnythingButThePickedFileAsItWas) {
  TempFile other(5000);
  struct Case {
    const char* label;
    std::function<void(const fs::path&)> change;
    const char* cause;
  };
  const Case cases[] = {
      {"a link to another file",
       [&](const fs::path& path) {
         // The link leads to a regular file of the right size, so only the refusal to follow links
         // can catch it.
         fs::remove(path);
         fs::create_symlink(other.path(), path);
       },
       "the file changed since it was added"},
      {"another file of the same size",
       [&](const fs::path& path) {
         // Made while the picked one still exists, so it cannot be given the same inode.
         fs::copy_file(other.path(), path.string() + ".new");
         // The rename puts a file of 5000 bytes at the same path; size and type still match, and
         // the inode alone gives it away.
         fs::rename(path.string() + ".new", path);
       },
       "the file changed since it was added"},
      {"the file grew",
       [](const fs::path& path) { std::ofstream(path, std::ios::app) << std::string(1000, 'x'); },
       "the file changed since it was added"},
      {"the file shrank", [](const fs::path& path) { fs::resize_file(path, 4000); },
       "the file changed since it was added"},
      {"a pipe",
       [](const fs::path& path) {
         fs::remove(path);
         // A failed ASSERT leaves only this lambda, not the test around it.
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "not a regular file"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh file, since the change before it may have replaced or removed
    // the last one.
    TempFile file(5000);
    const auto picked = identity_of(file.path());
    c.change(file.path());
    auto body = FileBody::open(file.path(), 5000, picked, nullptr);
    ASSERT_FALSE(body) << c.label;
    EXPECT_EQ(body.error(), c.cause) << c.label;
  }
}

}  // namespace
}  // namespace upload
