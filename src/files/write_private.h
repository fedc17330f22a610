#pragma once

#include <filesystem>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

namespace files {

// Writes `bytes` to a new file at `path` that only its owner can read (mode 0600), then flushes
// it to stable storage. Never replaces or follows anything already there: an existing file or
// link is an IO_ERROR. On failure the file may remain, partly written.
tl::expected<void, error::AppError> write_private(const std::filesystem::path& path,
                                                  std::string_view bytes);

// Creates `path` and its missing parents, each with mode 0700; folders already there are kept as
// they are. IO_ERROR when something else than a folder is in the way.
tl::expected<void, error::AppError> ensure_private_folders(const std::filesystem::path& path);

// Creates the folder `path` (mode 0700) that must not exist yet, with missing parents (also
// 0700). IO_ERROR when it exists already or cannot be made.
tl::expected<void, error::AppError> create_private_folder(const std::filesystem::path& path);

}  // namespace files
