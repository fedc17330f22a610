/*
 * Makes a random UUID by drawing 16 random bytes, overwriting the version and variant bits, and
 * cutting the hexadecimal text into groups of 8, 4, 4, 4 and 12.
 */
#include "util/uuid.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

#include "util/hex.h"

namespace util {

std::string new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::fputs("Parvela: the system random source failed; cannot make a unique id.\n", stderr);
    std::abort();
  }
  // Only the high nibble is replaced: 0xa7 becomes 0x47.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Only the top two bits are replaced: 0xff becomes 0xbf, so this digit is 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  const std::string hex = to_hex(bytes);
  std::string text;
  text.reserve(36);
  text.append(hex, 0, 8).append(1, '-');
  text.append(hex, 8, 4).append(1, '-');
  text.append(hex, 12, 4).append(1, '-');
  text.append(hex, 16, 4).append(1, '-');
  text.append(hex, 20, 12);
  return text;
}

}  // namespace util
