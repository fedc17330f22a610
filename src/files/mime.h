#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

namespace files {

// Leading bytes read to recognise a file's type.
inline constexpr std::size_t kSniffBytes = 8192;

// The type that the leading bytes of a file show (images, audio, video, archives, documents,
// fonts, executables), or nothing. Text formats are never guessed from content.
std::optional<std::string_view> sniff_mime(std::string_view leading_bytes);

// The type that our extension table gives for `extension` (without the dot, any ASCII case).
std::optional<std::string_view> mime_for_extension(std::string_view extension);

// The MIME type of the file at `path`: its leading bytes first, then its extension, else
// "application/octet-stream". Reads at most 8,192 bytes and never waits on a pipe. IO_ERROR when
// the file cannot be opened or read.
tl::expected<std::string, error::AppError> detect_mime(const std::filesystem::path& path);

// Whether an entry of this type (or, failing that, with this extension) is shown and scanned as
// text.
bool is_text_type(std::string_view mime_type, const std::filesystem::path& path);

}  // namespace files
