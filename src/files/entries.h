#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "error/app_error.h"
#include "models/draft.h"

namespace files {

// Longest text preview, in bytes.
inline constexpr std::size_t kTextPreviewBytes = 1'048'576;
// Largest image that gets a preview.
inline constexpr std::uint64_t kImagePreviewBytes = 26'214'400;

// Appends the entry of the regular file at `path` and its source, shared under `relative`:
// size, MIME type, whether it is text, its safe relative name and its display name. On failure
// nothing is appended (IO_ERROR; INVALID_INPUT for an unsafe relative name or a file name that is
// not UTF-8).
tl::expected<void, error::AppError> push_file(const std::filesystem::path& path,
                                              const std::filesystem::path& relative,
                                              std::vector<models::DraftEntry>& entries,
                                              std::vector<models::DraftSource>& sources);

// What the page shows of a draft, from its first entry only.
struct Previews {
  std::optional<std::string> text_preview;
  std::optional<std::string> image_preview_data_url;
  bool truncated_preview = false;
};

// A text entry shows its first 1 MiB (cut back to a character boundary; a file's bytes must be
// UTF-8, else NOT_UTF8); an image file of at most 25 MiB (SVG excepted) shows as a base64 data
// URL. Files are read through bounded reads, never trusting the size recorded in the entry.
tl::expected<Previews, error::AppError> previews(const std::vector<models::DraftSource>& sources,
                                                 const std::vector<models::DraftEntry>& entries);

// Gives `stored` its entries and sources, their `total` size and the previews of its first entry
// (whose errors it returns).
tl::expected<void, error::AppError> set_contents(models::StoredDraft& stored,
                                                 std::vector<models::DraftEntry> entries,
                                                 std::vector<models::DraftSource> sources,
                                                 std::uint64_t total);

// The first 1 MiB of `content`, cut back to a character boundary, and whether it was cut.
std::pair<std::string, bool> text_preview_of(std::string_view content);

// The last component of `path` (ignoring trailing separators) when it exists and is UTF-8.
std::optional<std::string> utf8_file_name(const std::filesystem::path& path);

}  // namespace files
