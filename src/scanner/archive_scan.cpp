#include "scanner/archive_scan.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "error/codes.h"

#include "files/bounded_read.h"
#include "files/names.h"
#include "files/utf8.h"
#include "scanner/content_scan.h"

namespace scanner {
namespace {

// Extensions of the entries read as text, lower case.
constexpr std::array<std::string_view, 42> kTextExtensions = {
    "c",    "h",    "md",   "js",   "ts",   "rs",   "py",    "go",     "kt",     "cs",   "rb",
    "sh",   "txt",  "yml",  "xml",  "csv",  "env",  "ini",   "log",    "jsx",    "tsx",  "css",
    "htm",  "kts",  "cpp",  "hpp",  "php",  "zsh",  "ps1",   "sql",    "gql",    "json", "yaml",
    "toml", "conf", "scss", "html", "java", "fish", "jsonc", "config", "graphql"};

error::AppError archive_failure(std::string cause) {
  return error::AppError(error::codes::kArchiveScanFailed,
                         "The archive could not be inspected safely.")
      .internal_cause(std::move(cause));
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

bool is_directory_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Relative, with no root, and never above the archive root through "..".
bool is_enclosed(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (!name.empty() && name.front() == '/') return false;
  long depth = 0;
  std::size_t begin = 0;
  while (begin <= name.size()) {
    std::size_t end = std::min(name.find('/', begin), name.size());
    std::string_view component = name.substr(begin, end - begin);
    if (component == "..") {
      if (--depth < 0) return false;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    begin = end + 1;
  }
  return true;
}

bool is_text_extension(const std::string& extension) {
  if (extension.empty() || !files::utf8::is_valid(extension)) return false;
  std::string lower = extension;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return std::find(kTextExtensions.begin(), kTextExtensions.end(), lower) != kTextExtensions.end();
}

bool is_symlink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  constexpr zip_uint32_t kFileType = 0170000;
  constexpr zip_uint32_t kSymlink = 0120000;
  return attributes != 0 && system == ZIP_OPSYS_UNIX &&
         ((attributes >> 16) & kFileType) == kSymlink;
}

std::string archive_error_text(zip_t* archive) {
  return zip_error_strerror(zip_get_error(archive));
}

// Reads at most `limit` bytes of the opened entry.
tl::expected<std::string, error::AppError> read_entry(zip_file_t* entry, std::uint64_t limit) {
  std::string bytes;
  std::array<char, 64 * 1024> buffer{};
  while (bytes.size() < limit) {
    std::uint64_t want = std::min<std::uint64_t>(buffer.size(), limit - bytes.size());
    zip_int64_t got = zip_fread(entry, buffer.data(), want);
    if (got < 0) {
      return tl::make_unexpected(archive_failure(zip_error_strerror(zip_file_get_error(entry))));
    }
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

class ArchiveScanner {
 public:
  ArchiveScanner(zip_t* archive, std::string_view draft_id, std::string_view relative_path)
      : archive_(archive), draft_id_(draft_id), relative_path_(relative_path) {}

  tl::expected<ArchiveScan, error::AppError> run() {
    zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0) return tl::make_unexpected(archive_failure(archive_error_text(archive_)));
    auto entries = static_cast<std::uint64_t>(count);
    if (entries > kArchiveEntryLimit) {
      result_.entries_skipped = entries;
      result_.limitations.push_back(fmt::format("Archive entry limit reached: {} ({} maximum)",
                                                relative_path_, kArchiveEntryLimit));
      return std::move(result_);
    }
    for (zip_uint64_t index = 0; index < entries; ++index) {
      if (auto done = entry(index); !done) return tl::make_unexpected(std::move(done.error()));
    }
    return std::move(result_);
  }

 private:
  tl::expected<void, error::AppError> entry(zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, ZIP_FL_ENC_RAW, &stat) != 0) {
      return tl::make_unexpected(archive_failure(archive_error_text(archive_)));
    }
    // Only what can be read safely is opened: never another method or an encrypted entry, even
    // when the reader could decode it.
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      return tl::make_unexpected(archive_failure(fmt::format("entry {} is encrypted", index)));
    }
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
      return tl::make_unexpected(
          archive_failure(fmt::format("entry {} uses an unsupported compression method", index)));
    }
    EntryHandle opened(zip_fopen_index(archive_, index, 0));
    if (!opened) return tl::make_unexpected(archive_failure(archive_error_text(archive_)));

    const char* raw_name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
    if (raw_name == nullptr)
      return tl::make_unexpected(archive_failure(archive_error_text(archive_)));
    std::string_view raw(raw_name);
    if (is_directory_name(raw)) return {};
    if (!is_enclosed(raw)) {
      skip(fmt::format("Unsafe archive path ignored: {}", relative_path_));
      return {};
    }
    std::string name = files::utf8::lossy(raw);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string display = fmt::format("{}::{}", relative_path_, name);

    if (is_symlink(archive_, index)) {
      skip(fmt::format("Archive symlink ignored: {}", display));
      return {};
    }
    if (!is_text_extension(files::extension_of(std::filesystem::path(name)))) {
      ++result_.entries_skipped;
      return {};
    }
    if (exhausted_ || ((stat.valid & ZIP_STAT_SIZE) && stat.size > remaining_)) {
      skip(fmt::format("Archive text scan limit reached: {}", display));
      return {};
    }
    auto bytes = read_entry(opened.get(), remaining_ + 1);
    if (!bytes) return tl::make_unexpected(std::move(bytes.error()));
    if (bytes->size() > remaining_) {
      skip(fmt::format("Archive text scan limit reached: {}", display));
      return {};
    }
    if (!files::utf8::is_valid(*bytes)) {
      ++result_.entries_skipped;
      return {};
    }
    exhausted_ = bytes->size() >= remaining_;
    remaining_ -= std::min<std::uint64_t>(remaining_, bytes->size());
    auto findings = scan_content(draft_id_, display, *bytes, false);
    if (!findings) {
      return tl::make_unexpected(
          archive_failure(findings.error().internal_cause().value_or(findings.error().message())));
    }
    ++result_.entries_scanned;
    result_.bytes_scanned += bytes->size();
    std::move(findings->begin(), findings->end(), std::back_inserter(result_.findings));
    return {};
  }

  void skip(std::string limitation) {
    ++result_.entries_skipped;
    result_.limitations.push_back(std::move(limitation));
  }

  zip_t* archive_;
  std::string_view draft_id_;
  std::string_view relative_path_;
  ArchiveScan result_;
  std::uint64_t remaining_ = kArchiveTextBudget;
  bool exhausted_ = false;
};

}  // namespace

tl::expected<ArchiveScan, error::AppError> scan_archive(std::string_view draft_id,
                                                        const std::filesystem::path& path,
                                                        std::string_view relative_path) {
  auto opened = files::open_for_reading(path);
  if (!opened) {
    return tl::make_unexpected(
        archive_failure(opened.error().internal_cause().value_or(opened.error().message())));
  }
  int error_code = 0;
  ZipHandle archive(zip_fdopen(opened->file.get(), 0, &error_code));
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::make_unexpected(archive_failure(std::move(cause)));
  }
  // The archive owns the descriptor from here on.
  opened->file.release();
  return ArchiveScanner(archive.get(), draft_id, relative_path).run();
}

tl::expected<ArchiveScan, error::AppError> scan_archive_bytes(std::string_view draft_id,
                                                              std::string_view bytes,
                                                              std::string_view relative_path) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::make_unexpected(archive_failure(std::move(cause)));
  }
  ZipHandle archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string cause = zip_error_strerror(&error);
    zip_error_fini(&error);
    return tl::make_unexpected(archive_failure(std::move(cause)));
  }
  zip_error_fini(&error);
  return ArchiveScanner(archive.get(), draft_id, relative_path).run();
}

}  // namespace scanner
