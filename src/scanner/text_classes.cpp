/*
 * Answers questions about the single character at or before a byte offset in UTF-8 text. ASCII
 * bytes are settled by the inline byte tests, and any other character goes to a one-character
 * pattern run by the regex engine. The backward query first steps to the start of the preceding
 * character, so both directions classify whole characters.
 */
#include "scanner/text_classes.h"

#include <algorithm>

#include "scanner/pattern.h"

namespace scanner::detail {
namespace {

constinit const Pattern kWordCharacter{R"re([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])re"};
constinit const Pattern kWhiteSpaceCharacter{R"re(\s)re"};

// Whether the character starting at `at` belongs to `set`.
bool engine_class_at(const Pattern& set, std::string_view text, std::size_t at) {
  // A failed search and a search without a match both read as "not in the set".
  auto found = set.find(text, at, at);
  return found && found->has_value();
}

}  // namespace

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
  // Also keeps `end` above zero for previous_char_start, where `end - 1` would wrap.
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
  // UTF-8 is self-synchronizing, so in valid text these byte sequences cannot match across a
  // character boundary.
  return text.find("\xC5\xBF") != std::string_view::npos ||
         text.find("\xE2\x84\xAA") != std::string_view::npos;
}

}  // namespace scanner::detail
