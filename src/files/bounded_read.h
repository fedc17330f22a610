#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "error/app_error.h"

// Reads that never trust an earlier size. A file can grow between a size check and the read, and
// a path can name a FIFO (a read would wait for a writer) or a device such as /dev/zero (a read
// never ends): every read here goes through the opened descriptor, is bounded by the caller's
// limit and never blocks on a pipe.
namespace files {

// An open, read-only descriptor; closed on destruction.
class OpenFile {
 public:
  OpenFile() = default;
  explicit OpenFile(int fd) : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(other.release()) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

struct OpenedFile {
  OpenFile file;
  struct stat status {};
};

// Opens `path` for reading (links followed unless `no_follow`) without waiting on a FIFO, and
// fstat()s the descriptor. IO_ERROR when either fails; with `no_follow`, a symbolic link is
// LINK_REJECTED.
tl::expected<OpenedFile, error::AppError> open_for_reading(const std::filesystem::path& path,
                                                           bool no_follow = false);

// Up to `max_bytes` from the current position of `fd` (fewer at end of file, or when a pipe has
// nothing ready). IO_ERROR names `path` when a read fails. `expected_bytes`, when known (the
// size of a regular file), is room taken at once rather than grown into.
tl::expected<std::string, error::AppError> read_up_to(int fd, std::uint64_t max_bytes,
                                                      const std::filesystem::path& path,
                                                      std::uint64_t expected_bytes = 0);

// The same into `out`, whose room is reused: its earlier content is overwritten, not cleared
// first, so one buffer read into file after file costs no fresh memory for files no larger than
// the largest before. On failure `out` holds what was read before it.
tl::expected<void, error::AppError> read_up_to_into(int fd, std::uint64_t max_bytes,
                                                    const std::filesystem::path& path,
                                                    std::uint64_t expected_bytes, std::string& out);

// The first `max_bytes` bytes of the file at `path` (fewer when it is shorter).
tl::expected<std::string, error::AppError> read_prefix(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes);

// The whole content of the regular file at `path` when it has at most `limit` bytes, read as
// UTF-8 text. TEXT_LIMIT ("limitBytes" = limit) when the file is larger, grows past the limit
// while it is read, or is not a regular file (a FIFO, a device: no complete content to inspect);
// NOT_UTF8 when the bytes are not UTF-8; IO_ERROR when it cannot be opened or read. Never holds
// more than limit + 1 bytes.
tl::expected<std::string, error::AppError> read_text_bounded(const std::filesystem::path& path,
                                                             std::uint64_t limit);

// The same on a file already opened by open_for_reading (its status is the fstat of the opening,
// which the file may since have outgrown); `path` names it in errors.
tl::expected<std::string, error::AppError> read_text_bounded(OpenedFile opened, std::uint64_t limit,
                                                             const std::filesystem::path& path);

// The whole content of the regular file at `path` as read_text_bounded reads it, into `out`
// (reused as read_up_to_into reuses it), without the UTF-8 check: for a reader that checks the
// text itself as it goes through it. On failure the content of `out` is unspecified.
tl::expected<void, error::AppError> read_file_bounded_into(const std::filesystem::path& path,
                                                           std::uint64_t limit, std::string& out);

}  // namespace files
