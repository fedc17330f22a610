#include "discord/text_units.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace discord::text {
namespace {

// The character at `at` and the offset after it. Ill-formed bytes come back as a negative value
// with the offset one byte further.
UChar32 next(std::string_view text, std::size_t& at) {
  UChar32 c = 0;
  int32_t i = static_cast<int32_t>(at);
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  at = static_cast<std::size_t>(i);
  return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) next(text, at);
  return count;
}

std::string_view first_chars(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < limit && at < text.size(); ++count) next(text, at);
  return text.substr(0, at);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t after = start;
    if (!is_white_space(next(text, after))) break;
    start = after;
  }
  std::size_t end = start;
  for (std::size_t at = start; at < text.size();) {
    if (!is_white_space(next(text, at))) end = at;
  }
  return text.substr(start, end - start);
}

}  // namespace discord::text
