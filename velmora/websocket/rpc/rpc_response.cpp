/*
 * Turns a received message into a Response and a Response into a ClientResult. Success is decided
 * from evt when the Response is built; the later conversion looks at successful and data only. A
 * text that is absent or of another JSON type becomes an empty string, and a code that is no
 * integer becomes 0.
 */
#include "websocket/rpc/rpc_response.h"

#include <utility>

#include "common/string_utils.h"
#include "websocket/json_utils.h"

namespace discord::rpc {
namespace {

std::string TextMember(const Json::Value& object, const char* key) {
  const Json::Value& member = JsonMember(object, key);
  return member.isString() ? member.asString() : std::string();
}

// The low 32 bits of an integer "code"; 0 for anything else.
int32_t CodeMember(const Json::Value& object) {
  // Going through uint32_t keeps the low bits of a wide code: 4294967297 gives 1, and -1 stays -1.
  const Json::Value& code = JsonMember(object, "code");
  if (code.isInt64()) {
    return static_cast<int32_t>(static_cast<uint32_t>(code.asInt64()));
  }
  if (code.isUInt64()) {
    return static_cast<int32_t>(static_cast<uint32_t>(code.asUInt64()));
  }
  return 0;
}

}  // namespace

Response::Response(const Json::Value& message)
    : evt(TextMember(message, "evt")), data(JsonMember(message, "data")) {
  if (evt == "ERROR") {
    errorMessage = TextMember(data, "message");
    errorCode = CodeMember(data);
  } else {
    successful = true;
  }
}

Response Response::ReadyFailure(std::string reason) {
  // successful keeps its default of false, which alone marks the failure: a parsed message with
  // evt "READY" would count as success.
  Response response;
  response.evt = "READY";
  response.errorMessage = std::move(reason);
  return response;
}

ClientResult ClientResultFromRPCResponse(const Response& response) {
  ClientResult result;
  if (response.successful) {
    result.successful = true;
    return result;
  }
  result.type = ErrorType::RpcError;
  result.error = TextMember(response.data, "message");
  result.errorCode = CodeMember(response.data);
  return result;
}

std::string SerializeJson(LoggingSeverity severity, const Json::Value& value) {
  if (!LogSeverityWanted(severity)) {
    return {};
  }
  return util::TrimWhitespace(WriteCompactJson(value));
}

}  // namespace discord::rpc
