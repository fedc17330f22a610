/*
 * Checks, repairs and cuts UTF-8, with ICU's U8_NEXT deciding what is well formed. lossy() asks
 * is_valid() first, so valid text is copied whole and only broken text is decoded again, one
 * character at a time. floor_boundary() decodes nothing and goes by byte patterns alone, so its
 * cut is a character boundary only in text that is already valid.
 */
#include "files/utf8.h"

#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace files::utf8 {

bool is_valid(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // ASCII, most of any text, is crossed a stride at a time.
#if defined(__SSE2__)
    if (size - i >= 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (_mm_movemask_epi8(block) == 0) {
        i += 16;
        continue;
      }
    }
#endif
    if (size - i >= 8) {
      std::uint64_t word;
      // Copied because s + i may be unaligned; the mask tests the top bit of each byte, so byte
      // order does not matter.
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    // One multi-byte character, decoded from a window of at most 4 bytes: ICU's indices are
    // 32-bit, and a text may be longer than that.
    const auto window = static_cast<int32_t>(std::min<std::size_t>(4, size - i));
    int32_t offset = 0;
    UChar32 c = 0;
    // A sequence cut short by the end of the text runs out of window and also yields a negative c.
    U8_NEXT(s + i, offset, window, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(offset);
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  if (is_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // i moves at least one byte even on ill-formed input, so the loop ends.
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

std::size_t floor_boundary(std::string_view bytes, std::size_t limit) {
  if (limit >= bytes.size()) return bytes.size();
  std::size_t cut = limit;
  for (int back = 0; back < 3 && cut > 0; ++back) {
    // 10xxxxxx marks a continuation byte: a cut there would split a character.
    if ((static_cast<unsigned char>(bytes[cut]) & 0xC0) != 0x80) break;
    --cut;
  }
  return cut;
}

}  // namespace files::utf8
