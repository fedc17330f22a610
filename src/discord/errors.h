#pragma once

#include <string>

#include "error/app_error.h"
#include "error/codes.h"

// The chat integration's error codes and the two builders that several of its parts share.
namespace discord::errors {

inline constexpr error::Code kApplicationIdInvalid = "DISCORD_APPLICATION_ID_INVALID";
inline constexpr error::Code kRedirectUriInvalid = "DISCORD_REDIRECT_URI_INVALID";
inline constexpr error::Code kBridgeInitFailed = "DISCORD_BRIDGE_INIT_FAILED";
inline constexpr error::Code kNativeEncoding = "DISCORD_NATIVE_ENCODING";
inline constexpr error::Code kNativePayload = "DISCORD_NATIVE_PAYLOAD";
inline constexpr error::Code kNativeError = "DISCORD_NATIVE_ERROR";
inline constexpr error::Code kNotConnected = "DISCORD_NOT_CONNECTED";
inline constexpr error::Code kInvalidInput = "DISCORD_INVALID_INPUT";
inline constexpr error::Code kMessageTooLong = "DISCORD_MESSAGE_TOO_LONG";
inline constexpr error::Code kRateLimited = "DISCORD_RATE_LIMITED";
inline constexpr error::Code kSendTimeout = "DISCORD_SEND_TIMEOUT";
inline constexpr error::Code kMessageFailed = "DISCORD_MESSAGE_FAILED";
inline constexpr error::Code kConfirmationRequired = "DISCORD_CONFIRMATION_REQUIRED";
inline constexpr error::Code kRecipientNotFound = "DISCORD_RECIPIENT_NOT_FOUND";

// "DISCORD_NATIVE_ERROR" with `message`, recoverable.
error::AppError native(std::string message);

// "DISCORD_NOT_CONNECTED": "Connect Discord before selecting a friend or sending a message."
error::AppError not_connected();

// "DISCORD_SEND_TIMEOUT": a send that no answer confirmed in time, so the message may or may not
// have reached Discord. Recoverable.
error::AppError send_timeout();

}  // namespace discord::errors
