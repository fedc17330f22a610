#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

// The two environment settings of the chat client.
namespace discord::client {

// Used when PARVELA_DISCORD_APPLICATION_ID is unset. A user who registered an application of
// their own sets the variable to its id.
inline constexpr std::uint64_t kDefaultApplicationId = 1318627449371328512ull;
inline constexpr std::string_view kRedirectUri = "http://127.0.0.1/callback";

// The application id from the variable's value (none: unset): an optional "+" and decimal
// digits only, at most 2^64 - 1, not zero. "DISCORD_APPLICATION_ID_INVALID" otherwise.
tl::expected<std::uint64_t, error::AppError> application_id_from(
    const std::optional<std::string_view>& value);

// The redirect address from PARVELA_DISCORD_REDIRECT_URI's value: unset (or not UTF-8) gives
// the loopback callback, and a value must be that address exactly.
// "DISCORD_REDIRECT_URI_INVALID" otherwise.
tl::expected<std::string, error::AppError> redirect_uri_from(
    const std::optional<std::string_view>& value);

// The value of an environment variable, or none when it is unset.
std::optional<std::string_view> environment(const char* name);

}  // namespace discord::client
