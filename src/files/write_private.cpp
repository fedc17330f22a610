/*
 * Creates files and folders meant for their owner alone, turning each failed system call into an
 * error that carries the step, the path and the errno. The file writer stands alone, while
 * create_private_folder() leaves the parents to ensure_private_folders() and makes only the last
 * folder itself. Nothing is undone on failure, so folders already made stay.
 */
#include "files/write_private.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/bounded_read.h"
#include "files/errors.h"

namespace files {

tl::expected<void, error::AppError> write_private(const std::filesystem::path& path,
                                                  std::string_view bytes) {
  OpenFile file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (file.get() < 0) return tl::unexpected(io_error("create", path, errno));
  std::size_t done = 0;
  // write() may take only part of the bytes, so each round resumes at done; empty input still
  // leaves an empty, synced file.
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tl::unexpected(io_error("write", path, errno));
    // Zero progress counts as an error, or the loop could spin forever.
    if (n == 0) return tl::unexpected(io_error("write", path, EIO));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return tl::unexpected(io_error("sync", path, errno));
  // Closed explicitly so that an error from close() reaches the caller.
  if (::close(file.release()) != 0) return tl::unexpected(io_error("close", path, errno));
  return {};
}

tl::expected<void, error::AppError> ensure_private_folders(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {};
    return tl::unexpected(io_error("create folder", path, ENOTDIR));
  }
  if (errno != ENOENT) return tl::unexpected(io_error("stat", path, errno));
  // Stops the recursion at a root, which is its own parent, and at a bare relative name. For a/b/c
  // with only a present, a/b is made first, then a/b/c.
  if (path.has_relative_path() && path.has_parent_path() && path.parent_path() != path) {
    auto parent = ensure_private_folders(path.parent_path());
    if (!parent) return parent;
  }
  // EEXIST: made meanwhile by someone else, which is as good.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return tl::unexpected(io_error("create folder", path, errno));
  }
  return {};
}

tl::expected<void, error::AppError> create_private_folder(const std::filesystem::path& path) {
  if (path.has_parent_path()) {
    auto parent = ensure_private_folders(path.parent_path());
    if (!parent) return parent;
  }
  // EEXIST is an error here, so success means that this call made the folder.
  if (::mkdir(path.c_str(), 0700) != 0)
    return tl::unexpected(io_error("create folder", path, errno));
  return {};
}

}  // namespace files
