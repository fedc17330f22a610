/*
 * Builds the error values with which the draft code reports limits, refused input and failed
 * system calls. The two io_error builders take the code and message from AppError::from, and
 * invalid_input takes its message from the caller; the others fix both here. Details travel beside
 * the message, as context or as an internal cause. No builder keeps state.
 */
#include "files/errors.h"

#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace files {

// The message spells out 250 MiB by hand, while limitBytes follows kMaxDraftBytes (250 * 1,048,576
// = 262,144,000), so a new limit must change both.
error::AppError limit_error() {
  return error::AppError("UPLOAD_LIMIT", "The selected content exceeds the 250 MiB limit.")
      .context("limitBytes", static_cast<std::int64_t>(kMaxDraftBytes));
}

error::AppError zip_error(std::string cause) {
  return error::AppError("ARCHIVE_ERROR", "The safe ZIP archive could not be created.")
      .internal_cause(std::move(cause));
}

error::AppError io_error(std::string_view operation, const std::filesystem::path& path,
                         int errno_value) {
  // errno comes in as a value, so no call made here can overwrite it first. A failed "open" of
  // /tmp/a with errno 2 gives the cause "open /tmp/a: No such file or directory (os error 2)".
  const std::error_code code(errno_value, std::generic_category());
  return error::AppError::from(code).internal_cause(fmt::format(
      "{} {}: {} (os error {})", operation, path.string(), code.message(), errno_value));
}

error::AppError io_error(const std::error_code& failure) { return error::AppError::from(failure); }

error::AppError invalid_input(std::string message) {
  return error::AppError("INVALID_INPUT", std::move(message));
}

error::AppError unsafe_archive_path_error() {
  return invalid_input("An unsafe archive path was rejected.");
}

error::AppError name_not_unicode_error() {
  return invalid_input("A selected file name is not valid Unicode.");
}

error::AppError link_rejected_error() {
  return error::AppError("LINK_REJECTED",
                         "Symbolic links and Windows reparse points are not followed.");
}

error::AppError text_limit_error(std::uint64_t limit) {
  // Limits above the signed maximum are capped before the cast, which would otherwise turn them
  // negative: 2^64 - 1 is reported as 9,223,372,036,854,775,807.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return error::AppError("TEXT_LIMIT", "This text file is too large to inspect completely.")
      .context("limitBytes", static_cast<std::int64_t>(limit > kMax ? kMax : limit));
}

error::AppError not_utf8_error() {
  return error::AppError("NOT_UTF8", "The file is not valid UTF-8 text.");
}

error::AppError folder_entry_limit_error() {
  return error::AppError("FOLDER_ENTRY_LIMIT", "The folder contains more than 10,000 files.")
      .context("limit", std::int64_t{10'000});
}

error::AppError walk_error(std::string cause) {
  return error::AppError("WALK_ERROR", "The folder could not be inspected.")
      .internal_cause(std::move(cause));
}

error::AppError draft_not_found_error() {
  return error::AppError("DRAFT_NOT_FOUND", "The local draft has expired. Prepare it again.");
}

}  // namespace files
