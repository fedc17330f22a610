#pragma once

#include <cstddef>
#include <string_view>

// Character-level helpers for chat texts, where every limit counts Unicode scalar values and
// white space is the Unicode White_Space property. A byte that starts no valid UTF-8 sequence
// counts as one character of its own.
namespace discord::text {

// The number of characters of `text`.
std::size_t char_count(std::string_view text);

// The first `limit` characters of `text` (all of it when it is shorter).
std::string_view first_chars(std::string_view text, std::size_t limit);

// `text` without its leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace discord::text
