// One message received from the Discord desktop app, in parsed form, and its conversion into
// the library's operation result.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

#include "common/client_result.h"
#include "websocket/sdk_logger.h"

namespace discord::rpc {

struct Response {
  std::string evt;
  std::string errorMessage;
  int32_t errorCode = 0;
  bool successful = false;
  Json::Value data;

  Response() = default;
  // evt is the text of "evt" (empty when absent) and data the member "data". Only the evt
  // "ERROR" is a failure, with data's "message" and integer "code"; any other evt succeeds.
  explicit Response(const Json::Value& message);

  // A failure made locally: evt "READY", `reason` as the message, code 0, data null.
  static Response ReadyFailure(std::string reason);
};

// Success: type None and successful. Failure: type RpcError with data's "message" and its
// "code" when that is an integer (0 otherwise), read from data rather than from the response's
// own fields, so a local failure (data null) converts with an empty text and code 0.
ClientResult ClientResultFromRPCResponse(const Response& response);

// `value` as compact JSON without surrounding blanks, for a log line; empty when no log sink
// wants `severity`, so disabled logging costs no serialising.
std::string SerializeJson(LoggingSeverity severity, const Json::Value& value);

}  // namespace discord::rpc
