#include "files/bounded_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/errors.h"
#include "files/large_pages.h"
#include "files/utf8.h"

namespace files {
namespace {

constexpr std::uint64_t kChunkBytes = 1 << 16;

}  // namespace

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

tl::expected<OpenedFile, error::AppError> open_for_reading(const std::filesystem::path& path,
                                                           bool no_follow) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait forever. It changes nothing
  // for regular files.
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
  OpenedFile opened;
  opened.file = OpenFile(::open(path.c_str(), flags));
  if (opened.file.get() < 0) {
    const int code = errno;
    if (no_follow && code == ELOOP) return tl::unexpected(link_rejected_error());
    return tl::unexpected(io_error("open", path, code));
  }
  if (::fstat(opened.file.get(), &opened.status) != 0) {
    return tl::unexpected(io_error("stat", path, errno));
  }
  return opened;
}

tl::expected<void, error::AppError> read_up_to_into(int fd, std::uint64_t max_bytes,
                                                    const std::filesystem::path& path,
                                                    std::uint64_t expected_bytes,
                                                    std::string& out) {
  // `out.size()` is the room the reads may fill; what it held before is overwritten, never
  // cleared first, so a buffer reused for a file no larger than its last costs no writes.
  std::size_t filled = 0;
  if (expected_bytes > 0) {
    const auto room = static_cast<std::size_t>(std::min(expected_bytes, max_bytes));
    if (out.capacity() < room) {
      out.clear();  // nothing of it is kept: reserving must not copy it
      out.reserve(room);
      advise_large_pages(out);
    }
    out.resize(room);
  }
  while (filled < max_bytes) {
    // Past the expected size (a file that grew, a pipe), room is added a chunk at a time.
    if (filled == out.size()) {
      out.resize(filled + static_cast<std::size_t>(
                              std::min<std::uint64_t>(kChunkBytes, max_bytes - filled)));
    }
    const ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A pipe with nothing ready: what arrived is all there is.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      out.resize(filled);
      return tl::unexpected(io_error("read", path, errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  out.resize(filled);
  return {};
}

tl::expected<std::string, error::AppError> read_up_to(int fd, std::uint64_t max_bytes,
                                                      const std::filesystem::path& path,
                                                      std::uint64_t expected_bytes) {
  std::string out;
  if (auto read = read_up_to_into(fd, max_bytes, path, expected_bytes, out); !read) {
    return tl::unexpected(std::move(read.error()));
  }
  return out;
}

tl::expected<std::string, error::AppError> read_prefix(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes) {
  auto opened = open_for_reading(path);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  return read_up_to(opened->file.get(), max_bytes, path);
}

namespace {

tl::expected<void, error::AppError> read_file_bounded_into(OpenedFile opened, std::uint64_t limit,
                                                           const std::filesystem::path& path,
                                                           std::string& out) {
  if (!S_ISREG(opened.status.st_mode)) return tl::unexpected(text_limit_error(limit));
  if (static_cast<std::uint64_t>(opened.status.st_size) > limit) {
    return tl::unexpected(text_limit_error(limit));
  }
  // One byte past the limit tells a file that grew after the fstat from one that fits exactly.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  // One byte more than the size seen, so a file read whole is seen to end without growing.
  if (auto read = read_up_to_into(opened.file.get(), cap, path,
                                  static_cast<std::uint64_t>(opened.status.st_size) + 1, out);
      !read) {
    return read;
  }
  if (out.size() > limit) return tl::unexpected(text_limit_error(limit));
  return {};
}

}  // namespace

tl::expected<void, error::AppError> read_file_bounded_into(const std::filesystem::path& path,
                                                           std::uint64_t limit, std::string& out) {
  auto opened = open_for_reading(path);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  return read_file_bounded_into(std::move(*opened), limit, path, out);
}

tl::expected<std::string, error::AppError> read_text_bounded(const std::filesystem::path& path,
                                                             std::uint64_t limit) {
  auto opened = open_for_reading(path);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  return read_text_bounded(std::move(*opened), limit, path);
}

tl::expected<std::string, error::AppError> read_text_bounded(OpenedFile opened, std::uint64_t limit,
                                                             const std::filesystem::path& path) {
  std::string text;
  if (auto read = read_file_bounded_into(std::move(opened), limit, path, text); !read) {
    return tl::unexpected(std::move(read.error()));
  }
  if (!utf8::is_valid(text)) return tl::unexpected(not_utf8_error());
  return text;
}

}  // namespace files
