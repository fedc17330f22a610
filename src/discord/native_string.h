#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "bridge/parvela_discord_bridge.h"
#include "error/app_error.h"

namespace discord::client {

// Copies a text returned by a bridge getter and always hands the buffer back to the bridge
// (also a null one, which reads as the empty text). "DISCORD_NATIVE_ENCODING" when the bytes
// are not UTF-8.
tl::expected<std::string, error::AppError> read_native_string(BridgeString value);

// The same for a secret (the refresh token): the bridge's buffer is zero-filled before it goes
// back, and a refused copy is wiped. The caller wipes the returned text when done with it.
tl::expected<std::string, error::AppError> read_native_secret(BridgeString value);

// A non-zero decimal Discord id of at most 2^64 - 1; leading zeros are accepted ("007" is 7).
// "DISCORD_INVALID_INPUT" otherwise, with one message per reason, checked in this order: not
// decimal digits (or empty), out of range, zero.
tl::expected<std::uint64_t, error::AppError> validate_decimal_id(std::string_view id);

}  // namespace discord::client
