/*
 * Turns the environment's two settings into a checked application id and redirect address. Both
 * parsers take the value itself and never read the environment, so literals can exercise them.
 * Their refusals are non-recoverable errors.
 */
#include "discord/client_environment.h"

#include <cstdlib>

#include "discord/errors.h"
#include "files/utf8.h"

namespace discord::client {

tl::expected<std::uint64_t, error::AppError> application_id_from(
    const std::optional<std::string_view>& value) {
  if (!value) return kDefaultApplicationId;
  const auto not_decimal = [] {
    return tl::unexpected(
        error::AppError(errors::kApplicationIdInvalid,
                        "PARVELA_DISCORD_APPLICATION_ID must be a decimal Discord application ID.")
            .recoverable(false));
  };
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return not_decimal();
  std::uint64_t id = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return not_decimal();
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the unsigned arithmetic cannot wrap: after 1844674407370955161
    // a digit 5 still passes and gives 2^64 - 1, while for a digit 6 the bound drops to
    // 1844674407370955160 and the value is refused.
    if (id > (UINT64_MAX - digit) / 10) return not_decimal();
    id = id * 10 + digit;
  }
  if (id == 0) {
    return tl::unexpected(error::AppError(errors::kApplicationIdInvalid,
                                          "PARVELA_DISCORD_APPLICATION_ID cannot be zero.")
                              .recoverable(false));
  }
  return id;
}

tl::expected<std::string, error::AppError> redirect_uri_from(
    const std::optional<std::string_view>& value) {
  if (!value || !files::utf8::is_valid(*value) || *value == kRedirectUri) {
    return std::string(kRedirectUri);
  }
  return tl::unexpected(
      error::AppError(errors::kRedirectUriInvalid,
                      "The desktop OAuth redirect URI must be http://127.0.0.1/callback.")
          .recoverable(false));
}

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // The view borrows the environment's own storage and copies nothing, so it must be used before
  // that variable is changed.
  return std::string_view(value);
}

}  // namespace discord::client
