/*
 * Makes names fit for use as path components. sanitize_file_name decodes a name to code points,
 * replaces, trims and shortens it, and encodes the rest; safe_relative_string splits a path at its
 * slashes and sends each component through that. extension_of stands apart and works on the raw
 * bytes.
 */
#include "files/names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "files/errors.h"
#include "files/utf8.h"

namespace files {
namespace {

// Control characters (C0, DEL and C1) and the characters that Windows forbids in file names.
bool is_replaced(UChar32 c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_white(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

std::vector<UChar32> decode(std::string_view text) {
  std::vector<UChar32> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT gives a negative value for malformed bytes; U+FFFD takes its place, so encode never
    // meets an invalid value.
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

std::string encode(const std::vector<UChar32>& chars, std::size_t begin, std::size_t end) {
  std::string out;
  out.reserve(end - begin);
  for (std::size_t k = begin; k < end; ++k) {
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t n = 0;
    // Every value came out of U8_NEXT (or is U+FFFD), so it is a valid scalar value.
    U8_APPEND_UNSAFE(buffer, n, chars[k]);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::string sanitize_file_name(std::string_view name, std::string_view fallback) {
  std::vector<UChar32> chars = decode(name);
  // Replacing comes before trimming, so a leading tab turns into "_" and stays.
  for (UChar32& c : chars) {
    if (is_replaced(c)) c = '_';
  }
  std::size_t begin = 0;
  std::size_t end = chars.size();
  const auto trim = [&](auto&& drop) {
    while (begin < end && drop(chars[begin])) ++begin;
    while (end > begin && drop(chars[end - 1])) --end;
  };
  trim(is_white);
  trim([](UChar32 c) { return c == '.'; });
  // Removing dots can bare new blanks: ". a ." becomes " a " and only then "a".
  trim(is_white);
  // The fallback is shortened like a name but neither replaced nor trimmed, so callers must pass a
  // fit one.
  if (begin == end) chars = decode(fallback), begin = 0, end = chars.size();
  if (end - begin > kMaxFileNameChars) end = begin + kMaxFileNameChars;
  if (begin == end) return std::string(fallback);
  std::string out = encode(chars, begin, end);
  // Blanks between dots survive the trims (". .. ." leaves ".."), and "." or ".." as a path
  // component would name the folder itself or climb out of it.
  if (out == "." || out == "..") return std::string(fallback);
  return out;
}

tl::expected<std::string, error::AppError> safe_relative_string(
    const std::filesystem::path& relative) {
  const std::string& raw = relative.native();
  if (!raw.empty() && raw.front() == '/') return tl::unexpected(unsafe_archive_path_error());
  std::string out;
  std::size_t pos = 0;
  // "<=" gives an empty path or a trailing slash one last empty component, which is skipped:
  // "a/./b//" yields "a/b".
  while (pos <= raw.size()) {
    std::size_t next = raw.find('/', pos);
    if (next == std::string::npos) next = raw.size();
    const std::string_view component(raw.data() + pos, next - pos);
    pos = next + 1;
    if (component.empty() || component == ".") continue;
    // Must precede sanitize_file_name, which would turn ".." into "file" instead of refusing it.
    if (component == "..") return tl::unexpected(unsafe_archive_path_error());
    if (!out.empty()) out += '/';
    out += sanitize_file_name(utf8::lossy(component), "file");
  }
  return out;
}

std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "." || name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".env" has no extension, while "a.tar.gz" has "gz".
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace files
