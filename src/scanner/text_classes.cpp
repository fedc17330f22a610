#include "scanner/text_classes.h"

#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "scanner/pattern.h"

namespace scanner::detail {
namespace {

constinit const Pattern kWordCharacter{R"re([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])re"};
constinit const Pattern kWhiteSpaceCharacter{R"re(\s)re"};

// Whether the character starting at `at` belongs to `set`.
bool engine_class_at(const Pattern& set, std::string_view text, std::size_t at) {
  auto found = set.find(text, at, at);
  return found && found->has_value();
}

}  // namespace

bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    if (size - i >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      if (_mm_movemask_epi8(block) == 0) {
        i += 16;
        continue;
      }
    }
#endif
    if (size - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    // One multi-byte character; ICU's indices are 32-bit, so decode from a short window.
    std::size_t window = std::min<std::size_t>(4, size - i);
    std::int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(bytes + i, offset, static_cast<std::int32_t>(window), c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(offset);
  }
  return true;
}

std::size_t boundary_at_or_after(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_continuation(text[pos])) ++pos;
  return pos;
}

std::size_t previous_char_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && is_continuation(text[start])) --start;
  return start;
}

bool is_word_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  auto b = static_cast<std::uint8_t>(text[at]);
  if (b < 0x80) return is_name_byte(b);
  return engine_class_at(kWordCharacter, text, at);
}

bool is_word_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  auto b = static_cast<std::uint8_t>(text[at - 1]);
  if (b < 0x80) return is_name_byte(b);
  return engine_class_at(kWordCharacter, text, previous_char_start(text, at));
}

bool is_white_space_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  auto b = static_cast<std::uint8_t>(text[at]);
  if (b < 0x80) return is_ascii_white_space(b);
  return engine_class_at(kWhiteSpaceCharacter, text, at);
}

bool holds_case_folding_outliers(std::string_view text) {
  return text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xE2\x84\xAA") != std::string_view::npos;
}

}  // namespace scanner::detail
