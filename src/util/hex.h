#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace util {

// Lower-case hexadecimal, two digits per byte, most significant nibble first.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::string to_hex(std::string_view bytes);

}  // namespace util
