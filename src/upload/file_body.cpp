#include "upload/file_body.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace upload {

tl::expected<std::unique_ptr<FileBody>, std::string> FileBody::open(
    const std::filesystem::path& path, ChunkStep on_chunk) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return tl::make_unexpected(std::system_category().message(errno) + " (os error " +
                               std::to_string(errno) + ")");
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return tl::make_unexpected(std::string("not a regular file"));
  }
  return std::unique_ptr<FileBody>(new FileBody(fd, std::move(on_chunk)));
}

FileBody::~FileBody() { ::close(fd_); }

tl::expected<std::size_t, std::string> FileBody::read(std::span<char> out) {
  ssize_t got;
  do {
    got = ::read(fd_, out.data(), out.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return tl::make_unexpected(std::system_category().message(errno));
  const auto total = static_cast<std::size_t>(got);
  if (on_chunk_) {
    for (std::size_t at = 0; at < total; at += http::kChunkBytes) {
      on_chunk_(std::string_view(out.data() + at, std::min(http::kChunkBytes, total - at)));
    }
  }
  return total;
}

}  // namespace upload
