#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Byte and character classes behind the scanner's shortcuts. Inside ASCII they are tables;
// outside it they ask the regex engine itself, so that a shortcut and the patterns it stands
// for agree on every detail of the Unicode tables.
namespace scanner::detail {

constexpr std::uint8_t ascii_lower(std::uint8_t b) { return b >= 'A' && b <= 'Z' ? b | 0x20 : b; }

constexpr bool is_alnum_byte(std::uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

// [A-Za-z0-9_]: the word characters of ASCII, and the characters of a variable name.
constexpr bool is_name_byte(std::uint8_t b) { return is_alnum_byte(b) || b == '_'; }

// The characters an entropy candidate is made of: [A-Za-z0-9+/=_-].
constexpr bool is_token_byte(std::uint8_t b) {
  return is_name_byte(b) || b == '+' || b == '/' || b == '=' || b == '-';
}

// The white space of ASCII: tab, line feed, vertical tab, form feed, carriage return, space.
constexpr bool is_ascii_white_space(std::uint8_t b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

constexpr bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

inline constexpr auto kLower = [] {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = ascii_lower(static_cast<std::uint8_t>(b));
  return table;
}();

inline constexpr auto kToken = [] {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = is_token_byte(static_cast<std::uint8_t>(b));
  return table;
}();

// The first character boundary at or after `pos` (text must be UTF-8).
std::size_t boundary_at_or_after(std::string_view text, std::size_t pos);

// The start of the character that ends right before `end` (end > 0).
std::size_t previous_char_start(std::string_view text, std::size_t end);

// Unicode word character (alphabetic, mark, decimal digit, connector punctuation, join control)
// starting at `at`; the end of the text is not one.
bool is_word_at(std::string_view text, std::size_t at);

// Unicode word character ending right before `at`; the start of the text is not one.
bool is_word_before(std::string_view text, std::size_t at);

// Unicode white space starting at `at`.
bool is_white_space_at(std::string_view text, std::size_t at);

// Whether the text holds U+017F (long s) or U+212A (Kelvin sign): the two characters outside
// ASCII that case folding turns into ASCII letters.
bool holds_case_folding_outliers(std::string_view text);

}  // namespace scanner::detail
