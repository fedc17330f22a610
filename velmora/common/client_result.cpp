/*
 * Builds results and turns a failed one into a single line of text. The two factory functions also
 * make the shared constants, and ToString adds each optional part only when its field is set, in a
 * fixed order.
 */
#include "common/client_result.h"

#include <charconv>
#include <utility>

namespace discord {
ClientResult SuccessfulResult() {
  ClientResult result;
  result.successful = true;
  return result;
}

ClientResult FailedResult(ErrorType type, std::string error) {
  ClientResult result;
  result.type = type;
  result.error = std::move(error);
  return result;
}

// These constants are built at run time during static initialization, so static initializers in
// other source files cannot count on them being ready.
const ClientResult DisabledApiResult = FailedResult(
    ErrorType::Disabled, "This function has been temporarily disabled for stability reasons.");
const ClientResult ClientNotReadyResult =
    FailedResult(ErrorType::ClientNotReady, "Client::Status is not READY.");
const ClientResult GatewayNotConnectedResult = FailedResult(
    ErrorType::ClientNotReady,
    "The internal socket connection does not exist. This means either Client::Connect has not "
    "been called yet, or the SDK has been shutdown and so this API can no longer be used.");

std::string ClientResult::ToString() const {
  if (successful) {
    return {};
  }
  std::string out = "ErrorType: " + std::to_string(static_cast<int32_t>(type));
  if (errorCode != 0) {
    out += " ErrorCode: " + std::to_string(errorCode);
  }
  if (status != 0) {
    out += " HttpStatusCode: " + std::to_string(status);
  }
  out += " Error: ";
  out += error.empty() ? responseBody : error;
  // Zero and negative delays add nothing.
  if (retryAfter > 0) {
    char buffer[64];
    // to_chars ignores the locale, so the decimal sign is a point: 1.5 gives 1.500000. The largest
    // float needs 39 digits, the point and 6 decimals, 46 characters, which fit the buffer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(retryAfter),
                                   std::chars_format::fixed, 6);
    out += " RetryAfter: ";
    if (ec == std::errc()) {
      out.append(buffer, end);
    }
    out += " seconds";
  }
  return out;
}

}  // namespace discord
