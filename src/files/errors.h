#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "error/app_error.h"

// The errors of the draft store and its helpers, one builder each, so that every place that hits
// a limit or refuses an input says it the same way.
namespace files {

// Largest content of a draft, and largest prepared ZIP: 250 MiB.
inline constexpr std::uint64_t kMaxDraftBytes = 262'144'000;

// "UPLOAD_LIMIT": the content is over 250 MiB; context "limitBytes" 262144000.
error::AppError limit_error();

// "ARCHIVE_ERROR": the ZIP writer refused an entry or could not finish the archive; `cause` is
// the writer's own text.
error::AppError zip_error(std::string cause);

// "IO_ERROR" for a failed system call on `path`: the cause names the operation, the path and the
// system's text.
error::AppError io_error(std::string_view operation, const std::filesystem::path& path,
                         int errno_value);
error::AppError io_error(const std::error_code& failure);

// "INVALID_INPUT" with `message`.
error::AppError invalid_input(std::string message);

// "INVALID_INPUT" "An unsafe archive path was rejected.".
error::AppError unsafe_archive_path_error();

// "INVALID_INPUT" "A selected file name is not valid Unicode.".
error::AppError name_not_unicode_error();

// "LINK_REJECTED": symbolic links are never followed.
error::AppError link_rejected_error();

// "TEXT_LIMIT" with "limitBytes" = `limit` (capped at the largest signed 64-bit value).
error::AppError text_limit_error(std::uint64_t limit);

// "NOT_UTF8".
error::AppError not_utf8_error();

// "FOLDER_ENTRY_LIMIT" with "limit" 10000.
error::AppError folder_entry_limit_error();

// "WALK_ERROR" with the walker's text as cause.
error::AppError walk_error(std::string cause);

// "DRAFT_NOT_FOUND".
error::AppError draft_not_found_error();

}  // namespace files
