#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 helpers of the draft code: names and previews come from the file system, which hands
// out bytes, while everything that reaches the page must be valid UTF-8.
namespace files::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_valid(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part).
std::string lossy(std::string_view bytes);

// The largest cut <= `limit` that does not split a character, looking back at most 3 bytes
// (a valid character is at most 4 bytes long). `limit` must not exceed bytes.size().
std::size_t floor_boundary(std::string_view bytes, std::size_t limit);

}  // namespace files::utf8
