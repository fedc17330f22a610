#pragma once

// ZIP archives for the scanner's tests, written with libzip.

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace scanner::testing {

struct ZipEntry {
  std::string name{};
  std::string content{};
  std::int32_t method = ZIP_CM_DEFLATE;
  bool encrypted = false;
  // Unix mode bits stored in the upper half of the external attributes (made on Unix).
  std::optional<std::uint32_t> unix_mode{};
};

// Writes the entries, in order, as a new archive at `path`.
inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  auto fail = [&](const std::string& what) {
    std::string text = what + ": " + zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(text);
  };
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (!entry.name.empty() && entry.name.back() == '/') {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
    } else {
      zip_source_t* source =
          zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
      if (source == nullptr) fail("zip_source_buffer");
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
      if (index < 0) {
        zip_source_free(source);
        fail("zip_file_add " + entry.name);
      }
      if (zip_set_file_compression(archive, index, entry.method, 0) != 0) fail("compression");
    }
    if (index < 0) fail("zip_dir_add " + entry.name);
    if (entry.encrypted &&
        zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "password") != 0) {
      fail("encryption");
    }
    if (entry.unix_mode && zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                                            *entry.unix_mode << 16) != 0) {
      fail("attributes");
    }
  }
  if (zip_close(archive) != 0) fail("zip_close");
}

}  // namespace scanner::testing
