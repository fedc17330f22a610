/*
 * Pairs fixed error codes with their messages; native alone takes its wording from the caller, by
 * value so that it can be moved into the error.
 */
#include "discord/errors.h"

#include <utility>

namespace discord::errors {

error::AppError native(std::string message) {
  return error::AppError(kNativeError, std::move(message));
}

error::AppError not_connected() {
  return error::AppError(kNotConnected,
                         "Connect Discord before selecting a friend or sending a message.");
}

error::AppError send_timeout() {
  return error::AppError(kSendTimeout, "Discord did not confirm the message within 30 seconds.");
}

}  // namespace discord::errors
