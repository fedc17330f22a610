#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

namespace files {

// Longest sanitised file name, in characters (Unicode scalar values).
inline constexpr std::size_t kMaxFileNameChars = 180;

// A name that is safe as one path component on every system the share may land on: control
// characters and \ / : * ? " < > | become "_", blanks and dots are trimmed at both ends, and
// the result is cut to 180 characters. Gives `fallback` when nothing is left or what is left is
// "." or "..". Bytes that are not UTF-8 become U+FFFD.
std::string sanitize_file_name(std::string_view name, std::string_view fallback);

// `relative` as a "/"-joined name whose every component went through sanitize_file_name (with
// the fallback "file"); "." and repeated separators vanish. A leading "/" or a ".." component
// fails with INVALID_INPUT "An unsafe archive path was rejected.". An empty path gives "".
tl::expected<std::string, error::AppError> safe_relative_string(
    const std::filesystem::path& relative);

// The text after the last "." of the path's file name, or "" when it has none (a name whose only
// dot is its first character, such as ".env", has none). Bytes as they are on disk.
std::string extension_of(const std::filesystem::path& path);

}  // namespace files
