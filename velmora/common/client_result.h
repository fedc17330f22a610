// The outcome of every asynchronous operation of the library.
#pragma once

#include <cstdint>
#include <string>

namespace discord {

enum class ErrorType : int32_t {
  None = 0,
  // No HTTP answer arrived, or the loopback redirect server could not start.
  NetworkError = 1,
  // An answer with a status outside 200 to 299.
  HttpError = 2,
  // The operation needs a gateway connection that does not exist yet.
  ClientNotReady = 3,
  // The service switched the function off.
  Disabled = 4,
  // Refused by the library before any request in the present state.
  InvalidState = 6,
  // A running authorization ended by the caller.
  Aborted = 7,
  AuthorizationFailed = 8,
  // The desktop app answered with an error.
  RpcError = 9,
};

struct ClientResult {
  ErrorType type = ErrorType::None;
  std::string error;
  int32_t errorCode = 0;
  // HTTP status of a failed answer; 0 for a successful exchange and when no answer arrived.
  int32_t status = 0;
  // Body of a failed answer; empty on success.
  std::string responseBody;
  bool successful = false;
  bool retryable = false;
  float retryAfter = 0.0f;  // seconds

  // Empty when successful; else "ErrorType: <n>[ ErrorCode: <n>][ HttpStatusCode: <n>]
  // Error: <error, or the body when the error is empty>[ RetryAfter: <%f> seconds]".
  std::string ToString() const;
};

// A successful result, and a failure of the given type that carries only its text.
ClientResult SuccessfulResult();
ClientResult FailedResult(ErrorType type, std::string error);

// The client core's constant results.
extern const ClientResult DisabledApiResult;
extern const ClientResult ClientNotReadyResult;
extern const ClientResult GatewayNotConnectedResult;

}  // namespace discord
