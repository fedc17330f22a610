/*
 * Gives the upload tests a real file to send, a filled-in UploadInput that points at it, and a
 * thread-safe record of progress. Both helper objects must outlive the upload: the input holds
 * only a path into the folder that TempFile deletes, and the sink points back at its ProgressLog.
 */
#pragma once

// Helpers shared by the upload tests (header only, never part of the library).

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "models/upload.h"
#include "upload/progress_sink.h"
#include "upload/upload_input.h"

namespace upload::testing {

// A file of `size` patterned bytes in a private temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(std::uint64_t size) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the X characters in place, so it needs a writable string.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/parvela-upload.XXXXXX";
    folder_ = mkdtemp(pattern.data());
    path_ = folder_ / "prepared.bin";
    std::ofstream out(path_, std::ios::binary);
    // The alphabet repeats, so a 28-byte file ends in "zab"; size 0 leaves an empty file.
    for (std::uint64_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
  }
  ~TempFile() {
    std::error_code ignored;
    // The error_code overload keeps a failed delete from throwing out of the destructor.
    std::filesystem::remove_all(folder_, ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

// `size` is not read from the file, so a test can pass one that differs from the real length.
inline UploadInput input_for(const TempFile& file, std::uint64_t size) {
  UploadInput input;
  input.job_id = "6f1c1f8e-4a55-4c1e-9d2b-2b8f2f4a9c10";
  input.path = file.path();
  input.file_name = "notes.txt";
  input.content_type = "text/plain";
  input.title = "Rapport";
  input.description = "";
  input.size = size;
  input.lifetime_seconds = 86400;
  return input;
}

// Collects progress records from any thread; `on_record` (optional) runs for each.
class ProgressLog {
 public:
  ProgressSink sink(std::function<void(const models::UploadProgress&)> on_record = {}) {
    return ProgressSink([this, on_record](models::UploadProgress progress) {
      // Runs before the lock is taken, so the callback may call records() without a deadlock; its
      // record is not in the log yet.
      if (on_record) on_record(progress);
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(progress));
    });
  }
  std::vector<models::UploadProgress> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<models::UploadProgress> records_;
};

}  // namespace upload::testing
