/*
 * Runs the bounded readers against real files, a FIFO and /dev/zero. Each test works in a
 * ScratchDir of its own, and refusals for size or file type go through one helper that checks
 * code, message and reported limit. The cases sit on the edges: a file exactly at the limit, one
 * that grows after its size was taken, and sources that never end.
 */
#include "files/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "files/test_files.h"

namespace files {
namespace {

using testing::ScratchDir;
using testing::write_file;

// `limit` is signed because the error reports it as a signed 64-bit number. A failed ASSERT leaves
// this helper alone; the calling test goes on.
void expect_text_limit(const tl::expected<std::string, error::AppError>& result,
                       std::int64_t limit) {
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "TEXT_LIMIT");
  EXPECT_EQ(result.error().message(), "This text file is too large to inspect completely.");
  EXPECT_EQ(result.error().context().at("limitBytes"), limit);
}

TEST(ReadTextBounded, ReadsUpToTheLimitAndNotAByteMore) {
  ScratchDir dir;
  write_file(dir / "exact.txt", std::string(64, 'x'));
  EXPECT_EQ(read_text_bounded(dir / "exact.txt", 64).value(), std::string(64, 'x'));
  // 64 bytes against a limit of 63 are refused from the fstat size, before anything is read.
  expect_text_limit(read_text_bounded(dir / "exact.txt", 63), 63);
  write_file(dir / "empty.txt", "");
  EXPECT_EQ(read_text_bounded(dir / "empty.txt", 0).value(), "");
}

TEST(ReadTextBounded, RefusesTextThatIsNotUtf8OrMissing) {
  ScratchDir dir;
  // 0xE9 opens a three-byte UTF-8 sequence, but the file ends right after it.
  write_file(dir / "latin1.txt", "caf\xE9");
  auto not_utf8 = read_text_bounded(dir / "latin1.txt", 100);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().code(), "NOT_UTF8");
  EXPECT_EQ(not_utf8.error().message(), "The file is not valid UTF-8 text.");

  auto missing = read_text_bounded(dir / "missing.txt", 100);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "IO_ERROR");
  ASSERT_TRUE(missing.error().internal_cause());
  EXPECT_NE(missing.error().internal_cause()->find("missing.txt"), std::string::npos);
}

TEST(ReadTextBounded, AFileThatGrowsAfterItsSizeWasTakenHitsTheLimit) {
  ScratchDir dir;
  const auto path = dir / "log.txt";
  write_file(path, "short");
  auto opened = open_for_reading(path);
  ASSERT_TRUE(opened);
  // The status keeps the 5 bytes seen at opening, while the append makes the file 1005 bytes long.
  // The size check passes, the read stops at 101 bytes, and that one byte past the limit of 100
  // gives the refusal.
  ASSERT_EQ(opened->status.st_size, 5);
  {
    std::ofstream append(path, std::ios::binary | std::ios::app);
    append << std::string(1000, 'y');
  }
  expect_text_limit(read_text_bounded(std::move(*opened), 100, path), 100);
}

TEST(ReadTextBounded, DevicesAndPipesNeitherHangNorExhaustMemory) {
  ScratchDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer: a blocking open would wait forever.
  expect_text_limit(read_text_bounded(fifo, 1024), 1024);

  // A writer that has more to give than the limit.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  // The three waiting bytes would fit the limit; the refusal comes from the file type, before any
  // read.
  expect_text_limit(read_text_bounded(fifo, 1024), 1024);
  ::close(writer);

  // The type check has to catch this one, because a read of /dev/zero never reaches an end.
  expect_text_limit(read_text_bounded("/dev/zero", 4096), 4096);
}

TEST(ReadTextBounded, HugeLimitsAreReportedAsTheLargestSignedValue) {
  // UINT64_MAX does not fit the signed context value, so the error carries INT64_MAX instead.
  expect_text_limit(read_text_bounded("/dev/zero", UINT64_MAX), INT64_MAX);
}

// A buffer reused for one file after another holds exactly each file's bytes, whether the file
// is shorter or longer than what the buffer held before.
TEST(ReadUpToInto, AReusedBufferHoldsExactlyTheNewFile) {
  ScratchDir dir;
  std::string buffer = "left over from an earlier, longer file";
  for (const std::string& content :
       {std::string("short"), std::string(200000, 'y'), std::string("tiny"), std::string()}) {
    write_file(dir / "file.txt", content);
    auto opened = open_for_reading(dir / "file.txt");
    ASSERT_TRUE(opened);
    // The extra byte of expected size lets the read that finds the end of file happen without
    // growing the buffer: for "short", 6 bytes of room take 5 and the next read returns 0.
    ASSERT_TRUE(read_up_to_into(opened->file.get(), 1 << 20, dir / "file.txt",
                                static_cast<std::uint64_t>(opened->status.st_size) + 1, buffer));
    EXPECT_EQ(buffer, content);
  }
}

TEST(ReadPrefix, StopsAtTheRequestedLength) {
  ScratchDir dir;
  write_file(dir / "f.bin", std::string(10000, 'z'));
  EXPECT_EQ(read_prefix(dir / "f.bin", 8192).value().size(), 8192u);
  // read_prefix accepts devices, so here the requested length alone ends the read.
  EXPECT_EQ(read_prefix("/dev/zero", 100).value(), std::string(100, '\0'));
}

}  // namespace
}  // namespace files
