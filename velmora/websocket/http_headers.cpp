/*
 * Hashes and compares header names with only the letters A to Z folded, so spellings that compare
 * equal also hash equal, as std::unordered_map requires.
 */
#include "websocket/http_headers.h"

namespace discord {
namespace {

unsigned char AsciiLower(char c) {
  // Going through unsigned char keeps bytes above 0x7f positive; they come back unchanged,
  // whatever the locale.
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

size_t CaseInsensitiveHash::operator()(std::string_view name) const {
  // FNV-1a over the lower-cased bytes.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : name) {
    hash ^= AsciiLower(c);
    hash *= 1099511628211ull;
  }
  return static_cast<size_t>(hash);
}

bool CaseInsensitiveEquals::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace discord
