#include "scanner/draft_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "files/bounded_read.h"
#include "files/errors.h"
#include "files/names.h"
#include "scanner/archive_scan.h"
#include "scanner/content_scan.h"

namespace scanner {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The entry that describes a file source: the first whose relative path is the source's.
const models::DraftEntry* entry_for(const models::Draft& draft, const std::string& relative_path) {
  for (const models::DraftEntry& entry : draft.entries) {
    if (entry.relative_path && *entry.relative_path == relative_path) return &entry;
  }
  return nullptr;
}

bool has_zip_extension(const std::filesystem::path& path) {
  std::string extension = files::extension_of(path);
  if (extension.size() != 3) return false;
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return extension == "zip";
}

class DraftScanner {
 public:
  DraftScanner(const models::StoredDraft& draft, bool scan_archives)
      : draft_(draft), scan_archives_(scan_archives) {}

  tl::expected<models::ScanResult, error::AppError> run() {
    auto started = std::chrono::steady_clock::now();
    for (const models::DraftSource& source : draft_.sources) {
      auto done = std::visit([this](const auto& content) { return scan(content); }, source.content);
      if (!done) return tl::make_unexpected(std::move(done.error()));
    }
    sort_and_collapse();
    auto elapsed = std::chrono::steady_clock::now() - started;
    result_.duration_ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return std::move(result_);
  }

 private:
  tl::expected<void, error::AppError> scan(const models::DraftSource::Text& source) {
    return add_text(source.name, source.text);
  }

  tl::expected<void, error::AppError> scan(const models::DraftSource::File& source) {
    const models::DraftEntry* entry = entry_for(draft_.draft, source.relative_path);
    if (entry != nullptr && entry->is_text) return scan_text_file(source);
    if (scan_archives_ && has_zip_extension(source.path)) {
      scan_zip(source);
      return {};
    }
    skip(fmt::format("Content not inspected: {}", source.relative_path));
    return {};
  }

  tl::expected<void, error::AppError> scan_text_file(const models::DraftSource::File& source) {
    struct stat status {};
    if (::stat(source.path.c_str(), &status) != 0) {
      return tl::make_unexpected(files::io_error("stat", source.path, errno));
    }
    if (static_cast<std::uint64_t>(status.st_size) > kTextScanLimit) {
      skip(fmt::format("Text scan limit reached: {}", source.relative_path));
      return {};
    }
    auto text = files::read_text_bounded(source.path, kTextScanLimit);
    if (!text) return tl::make_unexpected(std::move(text.error()));
    return add_text(source.relative_path, *text);
  }

  void scan_zip(const models::DraftSource::File& source) {
    auto archive = scan_archive(draft_.draft.id, source.path, source.relative_path);
    if (!archive) {
      skip(fmt::format("Archive could not be safely inspected: {}", source.relative_path));
      return;
    }
    result_.scanned_files = saturating_add(result_.scanned_files, archive->entries_scanned);
    result_.skipped_files = saturating_add(result_.skipped_files, archive->entries_skipped);
    result_.scanned_bytes = saturating_add(result_.scanned_bytes, archive->bytes_scanned);
    std::move(archive->findings.begin(), archive->findings.end(),
              std::back_inserter(result_.findings));
    std::move(archive->limitations.begin(), archive->limitations.end(),
              std::back_inserter(result_.limitations));
  }

  tl::expected<void, error::AppError> add_text(std::string_view file_name, std::string_view text) {
    auto findings = scan_content(draft_.draft.id, file_name, text, true);
    if (!findings) return tl::make_unexpected(std::move(findings.error()));
    std::move(findings->begin(), findings->end(), std::back_inserter(result_.findings));
    result_.scanned_files = saturating_add(result_.scanned_files, 1);
    result_.scanned_bytes = saturating_add(result_.scanned_bytes, text.size());
    return {};
  }

  void skip(std::string limitation) {
    result_.skipped_files = saturating_add(result_.skipped_files, 1);
    result_.limitations.push_back(std::move(limitation));
  }

  // Orders by file name (bytes) then start, keeping production order among equals, and drops
  // a finding whose file and span equal those of the finding kept just before it.
  void sort_and_collapse() {
    auto& findings = result_.findings;
    std::stable_sort(findings.begin(), findings.end(),
                     [](const models::ScanFinding& a, const models::ScanFinding& b) {
                       if (int order = a.file_name.compare(b.file_name); order != 0) {
                         return order < 0;
                       }
                       return a.start < b.start;
                     });
    auto same_span = [](const models::ScanFinding& kept, const models::ScanFinding& next) {
      return kept.file_name == next.file_name && kept.start == next.start && kept.end == next.end;
    };
    findings.erase(std::unique(findings.begin(), findings.end(), same_span), findings.end());
  }

  const models::StoredDraft& draft_;
  bool scan_archives_;
  models::ScanResult result_;
};

}  // namespace

tl::expected<models::ScanResult, error::AppError> scan_stored_with_archives(
    const models::StoredDraft& draft, bool scan_archives) {
  return DraftScanner(draft, scan_archives).run();
}

}  // namespace scanner
