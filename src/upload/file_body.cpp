/*
 * Streams a file of known size into an upload and stops when the file turns out to differ from
 * what was promised. open() does every check on the descriptor it has just opened, and read() uses
 * that same descriptor, so replacing the path afterwards does not switch the content. read() keeps
 * the running total in sent_, which never exceeds size_, and returns 0 once the two are equal.
 */
#include "upload/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace upload {
namespace {

// Error 2, for example, gives the system's text followed by " (os error 2)".
std::string system_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

}  // namespace

tl::expected<std::unique_ptr<FileBody>, std::string> FileBody::open(
    const std::filesystem::path& path, std::uint64_t size,
    const std::optional<models::FileIdentity>& identity, ChunkStep on_chunk) {
  // O_NONBLOCK lets the open of a pipe with no writer return at once, so that the regular-file
  // check below can refuse it. O_NOFOLLOW concerns the last path component only; links among the
  // parent folders are still followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    // A link now stands where the picked file was.
    if (errno == ELOOP) return tl::make_unexpected(std::string(kFileChangedText));
    return tl::make_unexpected(system_text(errno));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return tl::make_unexpected(std::string("not a regular file"));
  }
  const bool same_file =
      !identity || (static_cast<std::uint64_t>(info.st_dev) == identity->device &&
                    static_cast<std::uint64_t>(info.st_ino) == identity->inode);
  if (!same_file || static_cast<std::uint64_t>(info.st_size) != size) {
    ::close(fd);
    return tl::make_unexpected(std::string(kFileChangedText));
  }
  return std::unique_ptr<FileBody>(new FileBody(fd, size, std::move(on_chunk)));
}

FileBody::~FileBody() { ::close(fd_); }

tl::expected<std::size_t, std::string> FileBody::changed_failure() {
  changed_ = true;
  return tl::make_unexpected(std::string(kFileChangedText));
}

tl::expected<std::size_t, std::string> FileBody::read(std::span<char> out) {
  const std::uint64_t left = size_ - sent_;
  if (left == 0) return 0;
  // Capping at what is left keeps sent_ from passing size_. `out` must not be empty while bytes
  // remain, because a read of zero bytes returns 0 and is taken below for a file that ended early.
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
  ssize_t got;
  do {
    got = ::read(fd_, out.data(), room);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return tl::make_unexpected(std::system_category().message(errno));
  if (got == 0) return changed_failure();  // shorter than when it was opened
  const auto total = static_cast<std::size_t>(got);
  sent_ += total;
  if (sent_ == size_) {
    // The last piece goes out only when nothing follows it: a file that grew is not cut short.
    char extra = 0;
    ssize_t more;
    do {
      more = ::read(fd_, &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (more != 0)
      return more > 0 ? changed_failure()
                      : tl::make_unexpected(std::system_category().message(errno));
  }
  // Runs after the probe above, so the bytes of a refused last piece are neither hashed nor
  // counted.
  if (on_chunk_) {
    for (std::size_t at = 0; at < total; at += http::kChunkBytes) {
      on_chunk_(std::string_view(out.data() + at, std::min(http::kChunkBytes, total - at)));
    }
  }
  return total;
}

}  // namespace upload
