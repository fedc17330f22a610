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

tl::expected<std::string, error::AppError> read_up_to(int fd, std::uint64_t max_bytes,
                                                      const std::filesystem::path& path,
                                                      std::uint64_t expected_bytes) {
  std::string out;
  if (expected_bytes > 0) {
    out.reserve(static_cast<std::size_t>(std::min(expected_bytes, max_bytes)));
    advise_large_pages(out);
  }
  while (out.size() < max_bytes) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunkBytes, max_bytes - out.size()));
    const std::size_t old_size = out.size();
    out.resize(old_size + want);
    const ssize_t n = ::read(fd, out.data() + old_size, want);
    if (n < 0) {
      out.resize(old_size);
      if (errno == EINTR) continue;
      // A pipe with nothing ready: what arrived is all there is.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return tl::unexpected(io_error("read", path, errno));
    }
    out.resize(old_size + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return out;
}

tl::expected<std::string, error::AppError> read_prefix(const std::filesystem::path& path,
                                                       std::uint64_t max_bytes) {
  auto opened = open_for_reading(path);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  return read_up_to(opened->file.get(), max_bytes, path);
}

tl::expected<std::string, error::AppError> read_text_bounded(const std::filesystem::path& path,
                                                             std::uint64_t limit) {
  auto opened = open_for_reading(path);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  return read_text_bounded(std::move(*opened), limit, path);
}

tl::expected<std::string, error::AppError> read_text_bounded(OpenedFile opened, std::uint64_t limit,
                                                             const std::filesystem::path& path) {
  if (!S_ISREG(opened.status.st_mode)) return tl::unexpected(text_limit_error(limit));
  if (static_cast<std::uint64_t>(opened.status.st_size) > limit) {
    return tl::unexpected(text_limit_error(limit));
  }
  // One byte past the limit tells a file that grew after the fstat from one that fits exactly.
  const std::uint64_t cap = limit == UINT64_MAX ? limit : limit + 1;
  // One byte more than the size seen, so a file read whole is seen to end without growing.
  auto text = read_up_to(opened.file.get(), cap, path,
                         static_cast<std::uint64_t>(opened.status.st_size) + 1);
  if (!text) return text;
  if (text->size() > limit) return tl::unexpected(text_limit_error(limit));
  if (!utf8::is_valid(*text)) return tl::unexpected(not_utf8_error());
  return text;
}

}  // namespace files
