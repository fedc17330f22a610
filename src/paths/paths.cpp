/*
 * Finds the per-user data and cache folders and makes sure they exist. Both public functions go
 * through app_dir, which picks a base from the XDG variable or the home folder, appends the
 * application identifier and hands the result to make_private_dir. Nothing is cached, so the
 * environment is read and the folder checked on each call.
 */
#include "paths/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace paths {
namespace {

namespace fs = std::filesystem;

// Puts the path in front of the system's reason, as in "/some/dir: reason", so the internal cause
// tells which folder failed.
error::AppError io_error(int err, const fs::path& path) {
  auto error = error::AppError::from(std::error_code(err, std::generic_category()));
  std::string cause = path.string() + ": " + error.internal_cause().value_or("");
  return std::move(error).internal_cause(std::move(cause));
}

// Unset, empty and relative values all give none, so callers have a single fallback case.
std::optional<fs::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> home_dir() {
  if (auto home = absolute_from_env("HOME")) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no figure to suggest, and the buffer then takes 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  // pw_dir points into the local buffer, so it is copied into a path before returning.
  return fs::path(found->pw_dir);
}

// Creates `dir` mode 0700 under `base`, or tightens an existing folder of ours to 0700.
tl::expected<void, error::AppError> make_private_dir(const fs::path& base, const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return tl::unexpected(io_error(ec.value(), base));
  // An existing entry is not a failure yet; the open below refuses it if it is not a folder.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return tl::unexpected(io_error(errno, dir));
  }
  // Checked through the opened folder, so what is inspected is what gets changed.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(io_error(errno, dir));
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    // errno is saved at once because close() may overwrite it. The 07777 mask also covers the
    // setuid, setgid and sticky bits, so 02755 counts as needing a change.
    failure = errno;
  } else if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700 &&
             ::fchmod(fd, 0700) != 0) {
    failure = errno;
  }
  ::close(fd);
  if (failure != 0) return tl::unexpected(io_error(failure, dir));
  return {};
}

tl::expected<fs::path, error::AppError> app_dir(const char* xdg_variable,
                                                const char* home_relative) {
  fs::path base;
  if (auto xdg = absolute_from_env(xdg_variable)) {
    base = *xdg;
  } else if (auto home = home_dir()) {
    // With a home of /home/u and no usable XDG value, the data base is /home/u/.local/share.
    base = *home / home_relative;
  } else {
    return tl::unexpected(
        error::AppError::from(std::error_code(ENOENT, std::generic_category()))
            .internal_cause("no home folder: HOME is not set and the account names none"));
  }
  fs::path dir = base / kAppIdentifier;
  if (auto made = make_private_dir(base, dir); !made) return tl::unexpected(made.error());
  return dir;
}

}  // namespace

tl::expected<fs::path, error::AppError> data_dir() {
  return app_dir("XDG_DATA_HOME", ".local/share");
}

tl::expected<fs::path, error::AppError> cache_dir() { return app_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace paths
