#pragma once

#include <cstdint>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/draft.h"
#include "models/scan.h"

namespace scanner {

// Largest text file scanned, and largest text read for redaction: 10 MiB.
inline constexpr std::uint64_t kTextScanLimit = 10'485'760;

// Scans every source of `draft` in order, and with `scan_archives` the ZIP archives among its
// files, locally. Findings come sorted by file name (bytes) and start, with exact duplicate spans
// of one file collapsed into the earlier rule's finding; limitations name what was left
// uninspected, in the order met.
//
// Fails (and returns nothing partial) when a text file's metadata cannot be read, when reading
// it fails (TEXT_LIMIT when it grew past the limit, NOT_UTF8, IO_ERROR), or when the regex
// engine gives up on a text (SCAN_FAILED). Nothing inside an archive fails the scan: a broken
// archive becomes one limitation and one skipped file.
tl::expected<models::ScanResult, error::AppError> scan_stored_with_archives(
    const models::StoredDraft& draft, bool scan_archives);

}  // namespace scanner
