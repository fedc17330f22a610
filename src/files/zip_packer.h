#pragma once

#include <filesystem>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/draft.h"

namespace files {

// Packs `sources`, in order, into a new ZIP archive at `archive`: one deflated entry (level 6)
// per source, named by its safe relative name ("file-<i>" when that is empty), dated
// 1980-01-01 00:00:00, Unix mode 0600, with no folder entries, comments, extra fields or ZIP64.
//
// The archive is a new file that only its owner can read; an existing file is never replaced.
// Files are streamed through small buffers and never followed through a symbolic link; what is
// read is bounded by the 250 MiB draft limit, so a file that keeps growing cannot fill the disk.
//
// Errors, the first one ending the packing: IO_ERROR (creating the archive, reading a source,
// writing), LINK_REJECTED (a source that is now a link), INVALID_INPUT (an unsafe name, or a
// source that is no longer a regular file), ARCHIVE_ERROR (a duplicate name or any other refusal
// of the ZIP writer), UPLOAD_LIMIT (more than 250 MiB read or written). A failed packing may
// leave a partial archive behind.
tl::expected<void, error::AppError> pack_zip(const std::filesystem::path& archive,
                                             const std::vector<models::DraftSource>& sources);

}  // namespace files
