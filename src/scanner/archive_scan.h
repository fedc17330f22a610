#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/scan.h"

namespace scanner {

// Most central-directory entries of one archive that are looked at.
inline constexpr std::uint64_t kArchiveEntryLimit = 10'000;
// Bytes of entry text scanned per archive, shared by all its entries.
inline constexpr std::uint64_t kArchiveTextBudget = 10'485'760;

// What one archive contributed to a scan.
struct ArchiveScan {
  std::vector<models::ScanFinding> findings;
  std::vector<std::string> limitations;
  std::uint64_t entries_scanned = 0;
  std::uint64_t entries_skipped = 0;
  std::uint64_t bytes_scanned = 0;
};

// Scans the text entries of the ZIP archive at `path` (shown as `relative_path`) in
// central-directory order. Entries are read into memory only, through a reader bounded by what
// is left of the text budget plus one byte, so a declared size that lies cannot make it read
// more; no name from the archive ever reaches the file system. Only stored and deflated entries
// are read: an encrypted entry, another compression method or a damaged entry fails the whole
// archive ("ARCHIVE_SCAN_FAILED", the reader's text as internal cause), and so does a text the
// regex engine gives up on. Findings name "<relative_path>::<entry name>" and cannot be redacted.
tl::expected<ArchiveScan, error::AppError> scan_archive(std::string_view draft_id,
                                                        const std::filesystem::path& path,
                                                        std::string_view relative_path);

// scan_archive over an archive held in memory.
tl::expected<ArchiveScan, error::AppError> scan_archive_bytes(std::string_view draft_id,
                                                              std::string_view bytes,
                                                              std::string_view relative_path);

}  // namespace scanner
