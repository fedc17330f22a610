/*
 * Turns the bridge's raw strings into owned UTF-8 text and turns id text into a checked 64-bit
 * number. Both readers copy first, hand the buffer back next and validate last, so a refused text
 * has already returned its buffer.
 */
#include "discord/native_string.h"

#include <openssl/crypto.h>

#include "discord/errors.h"
#include "files/utf8.h"
#include "secrets/wipe.h"

namespace discord::client {
namespace {

error::AppError encoding_error() {
  return error::AppError(errors::kNativeEncoding, "Discord returned invalid UTF-8 data.");
}

error::AppError invalid_id(std::string message) {
  return error::AppError(errors::kInvalidInput, std::move(message));
}

}  // namespace

tl::expected<std::string, error::AppError> read_native_string(BridgeString value) {
  std::string text;
  if (value.data != nullptr) text.assign(reinterpret_cast<const char*>(value.data), value.len);
  parvela_discord_bridge_free_string(value);
  if (!files::utf8::is_valid(text)) return tl::unexpected(encoding_error());
  return text;
}

tl::expected<std::string, error::AppError> read_native_secret(BridgeString value) {
  std::string text;
  if (value.data != nullptr) {
    text.assign(reinterpret_cast<const char*>(value.data), value.len);
    // Has to come before the free: once the buffer is back with the bridge, this code may no
    // longer write to it.
    OPENSSL_cleanse(value.data, value.len);
  }
  parvela_discord_bridge_free_string(value);
  if (!files::utf8::is_valid(text)) {
    secrets::wipe(text);
    return tl::unexpected(encoding_error());
  }
  return text;
}

tl::expected<std::uint64_t, error::AppError> validate_decimal_id(std::string_view id) {
  if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) {
    return tl::unexpected(invalid_id("Discord IDs must be non-empty decimal strings."));
  }
  std::uint64_t value = 0;
  for (const char c : id) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, which would wrap silently. With value 1844674407370955161
    // a digit 5 passes and gives 2^64 - 1; a digit 6 lowers the limit to 1844674407370955160 and
    // is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return tl::unexpected(invalid_id("Discord ID is outside the 64-bit range."));
    }
    value = value * 10 + digit;
  }
  if (value == 0) return tl::unexpected(invalid_id("Discord ID cannot be zero."));
  return value;
}

}  // namespace discord::client
