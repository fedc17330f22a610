#include "files/zip_packer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "files/bounded_read.h"
#include "files/errors.h"
#include "files/names.h"

namespace files {
namespace {

// 1980-01-01 00:00:00 in MS-DOS form: date bits year-1980 (7) | month (4) | day (5).
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;
constexpr zip_uint32_t kRegularFileMode = S_IFREG | 0600;
constexpr std::size_t kWriteBufferBytes = std::size_t{1} << 20;

// The first failure of a packing in our own terms; the ZIP writer only learns that a callback
// failed.
class Failure {
 public:
  void set(error::AppError error) {
    if (!error_) error_ = std::move(error);
  }
  bool has() const { return error_.has_value(); }
  error::AppError take() { return std::move(*error_); }

 private:
  std::optional<error::AppError> error_;
};

// Bytes of content read across all sources of one archive.
struct ContentBudget {
  std::uint64_t read = 0;
};

// A libzip source implemented by a C++ object: the C callback forwards to handle() and never lets
// an exception out into libzip.
class LibzipSource {
 public:
  LibzipSource() { zip_error_init(&error_); }
  virtual ~LibzipSource() { zip_error_fini(&error_); }
  LibzipSource(const LibzipSource&) = delete;
  LibzipSource& operator=(const LibzipSource&) = delete;

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length, zip_source_cmd_t cmd) {
    auto* self = static_cast<LibzipSource*>(user);
    try {
      return self->handle(data, length, cmd);
    } catch (...) {
      zip_error_set(&self->error_, ZIP_ER_MEMORY, 0);
      return -1;
    }
  }

  // The pointer libzip hands back to callback().
  void* user_data() { return static_cast<LibzipSource*>(this); }

 protected:
  virtual zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) = 0;

  zip_error_t error_;
};

// The archive file as a writable libzip source. Writes are gathered in a buffer and written out
// in large pieces; libzip seeks back only to patch local headers.
class ArchiveSink final : public LibzipSource {
 public:
  ArchiveSink(OpenFile file, std::filesystem::path path, Failure& failure)
      : file_(std::move(file)), path_(std::move(path)), failure_(failure) {
    buffer_.reserve(kWriteBufferBytes);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) override {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_STAT:
        // Tells libzip that there is no archive to read yet, so it starts a new one.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_BEGIN_WRITE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
        return 0;
      case ZIP_SOURCE_WRITE:
        return write(static_cast<const char*>(data), length);
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(position_);
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &error_);
        if (args == nullptr || !flush()) return -1;
        const zip_int64_t base = args->whence == SEEK_SET   ? 0
                                 : args->whence == SEEK_CUR ? static_cast<zip_int64_t>(position_)
                                                            : static_cast<zip_int64_t>(end_);
        const zip_int64_t target = base + args->offset;
        if (target < 0) {
          zip_error_set(&error_, ZIP_ER_INVAL, 0);
          return -1;
        }
        position_ = static_cast<std::uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_COMMIT_WRITE:
        return flush() ? 0 : -1;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t write(const char* data, zip_uint64_t length) {
    if (position_ + length > kMaxDraftBytes) {
      // The finished archive would be over the limit anyway: stop before filling the disk.
      failure_.set(limit_error());
      zip_error_set(&error_, ZIP_ER_WRITE, EFBIG);
      return -1;
    }
    if (buffer_.empty()) buffer_offset_ = position_;
    if (position_ != buffer_offset_ + buffer_.size() && !flush()) return -1;
    if (buffer_.empty()) buffer_offset_ = position_;
    buffer_.append(data, length);
    position_ += length;
    end_ = std::max(end_, position_);
    if (buffer_.size() >= kWriteBufferBytes && !flush()) return -1;
    return static_cast<zip_int64_t>(length);
  }

  bool flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::pwrite(file_.get(), buffer_.data() + done, buffer_.size() - done,
                                 static_cast<off_t>(buffer_offset_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int code = n < 0 ? errno : EIO;
        failure_.set(io_error("write", path_, code));
        zip_error_set(&error_, ZIP_ER_WRITE, code);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return true;
  }

  OpenFile file_;
  std::filesystem::path path_;
  Failure& failure_;
  std::string buffer_;
  std::uint64_t buffer_offset_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t end_ = 0;
};

// One file of the draft as a readable libzip source. libzip opens it only when it writes the
// entry, so at most one source file is open at a time.
class FileEntry final : public LibzipSource {
 public:
  FileEntry(std::filesystem::path path, struct stat expected, ContentBudget& budget,
            Failure& failure)
      : path_(std::move(path)), expected_(expected), budget_(budget), failure_(failure) {}

 private:
  zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t cmd) override {
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, -1);
      case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &error_);
        if (st == nullptr) return -1;
        zip_stat_init(st);
        // A known size keeps libzip from marking the entry as ZIP64.
        st->valid = ZIP_STAT_SIZE;
        st->size = static_cast<zip_uint64_t>(expected_.st_size);
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_OPEN:
        return open();
      case ZIP_SOURCE_READ:
        return read(data, length);
      case ZIP_SOURCE_CLOSE:
        file_ = OpenFile();
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, length);
      case ZIP_SOURCE_FREE:
        return 0;
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  zip_int64_t fail(error::AppError error, int zip_code, int system_code) {
    failure_.set(std::move(error));
    zip_error_set(&error_, zip_code, system_code);
    return -1;
  }

  zip_int64_t open() {
    auto opened = open_for_reading(path_, /*no_follow=*/true);
    if (!opened) return fail(std::move(opened.error()), ZIP_ER_OPEN, 0);
    // The file checked before packing must be the one read now: not a link, a pipe or another
    // file moved into its place.
    if (!S_ISREG(opened->status.st_mode)) {
      return fail(invalid_input("Only regular files and folders can be shared."), ZIP_ER_OPEN, 0);
    }
    if (opened->status.st_dev != expected_.st_dev || opened->status.st_ino != expected_.st_ino) {
      return fail(io_error("open", path_, ESTALE), ZIP_ER_OPEN, ESTALE);
    }
    file_ = std::move(opened->file);
    return 0;
  }

  zip_int64_t read(void* data, zip_uint64_t length) {
    for (;;) {
      const ssize_t n = ::read(file_.get(), data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(io_error("read", path_, errno), ZIP_ER_READ, errno);
      budget_.read += static_cast<std::uint64_t>(n);
      if (budget_.read > kMaxDraftBytes) return fail(limit_error(), ZIP_ER_READ, EFBIG);
      return n;
    }
  }

  std::filesystem::path path_;
  struct stat expected_;
  ContentBudget& budget_;
  Failure& failure_;
  OpenFile file_;
};

std::string zip_text(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

// Checks one file source before it is added, as the draft described it: present, not a link, a
// regular file, readable.
tl::expected<struct stat, error::AppError> check_file_source(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return tl::unexpected(io_error("stat", path, errno));
  if (S_ISLNK(status.st_mode)) return tl::unexpected(link_rejected_error());
  if (!S_ISREG(status.st_mode)) {
    return tl::unexpected(invalid_input("Only regular files and folders can be shared."));
  }
  auto opened = open_for_reading(path, /*no_follow=*/true);
  if (!opened) return tl::unexpected(std::move(opened.error()));
  return opened->status;
}

// An archive without entries: only the end-of-central-directory record.
tl::expected<void, error::AppError> write_empty_archive(int fd, const std::filesystem::path& path) {
  static constexpr char kEmpty[22] = {'P', 'K', 5, 6};
  if (::write(fd, kEmpty, sizeof kEmpty) != static_cast<ssize_t>(sizeof kEmpty)) {
    return tl::unexpected(io_error("write", path, errno ? errno : EIO));
  }
  return {};
}

// Owns a zip_t until it is closed; discards it (writing nothing more) otherwise.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

}  // namespace

tl::expected<void, error::AppError> pack_zip(const std::filesystem::path& archive,
                                             const std::vector<models::DraftSource>& sources) {
  OpenFile file(::open(archive.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (file.get() < 0) return tl::unexpected(io_error("create", archive, errno));
  if (sources.empty()) return write_empty_archive(file.get(), archive);

  Failure failure;
  ContentBudget budget;
  ArchiveSink sink(std::move(file), archive, failure);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target =
      zip_source_function_create(&LibzipSource::callback, sink.user_data(), &error);
  if (target == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::unexpected(zip_error(std::move(text)));
  }
  // libzip reads the file sources only while it writes the archive, and tells them when it frees
  // them: they must outlive the archive handle.
  std::vector<std::unique_ptr<FileEntry>> entries;
  ArchivePtr zip(zip_open_from_source(target, ZIP_CREATE, &error));
  if (!zip) {
    zip_source_free(target);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::unexpected(zip_error(std::move(text)));
  }
  zip_error_fini(&error);

  for (std::size_t i = 0; i < sources.size(); ++i) {
    zip_source_t* content = nullptr;
    std::string name;
    if (const auto* text = std::get_if<models::DraftSource::Text>(&sources[i].content)) {
      auto safe = safe_relative_string(text->name);
      if (!safe) return tl::unexpected(std::move(safe.error()));
      name = std::move(*safe);
      content = zip_source_buffer(zip.get(), text->text.data(), text->text.size(), 0);
    } else {
      const auto& source = std::get<models::DraftSource::File>(sources[i].content);
      auto status = check_file_source(source.path);
      if (!status) return tl::unexpected(std::move(status.error()));
      auto safe = safe_relative_string(source.relative_path);
      if (!safe) return tl::unexpected(std::move(safe.error()));
      name = std::move(*safe);
      entries.push_back(std::make_unique<FileEntry>(source.path, *status, budget, failure));
      content =
          zip_source_function(zip.get(), &LibzipSource::callback, entries.back()->user_data());
    }
    if (content == nullptr) return tl::unexpected(zip_error(zip_text(zip.get())));
    if (name.empty()) name = fmt::format("file-{}", i);

    const zip_int64_t index = zip_file_add(zip.get(), name.c_str(), content, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(content);
      return tl::unexpected(zip_error(zip_text(zip.get())));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(zip.get(), at, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_dostime(zip.get(), at, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(zip.get(), at, 0, ZIP_OPSYS_UNIX,
                                         kRegularFileMode << 16) != 0) {
      return tl::unexpected(zip_error(zip_text(zip.get())));
    }
  }

  if (zip_close(zip.get()) != 0) {
    if (failure.has()) return tl::unexpected(failure.take());
    return tl::unexpected(zip_error(zip_text(zip.get())));
  }
  (void)zip.release();  // zip_close freed it.
  return {};
}

}  // namespace files
