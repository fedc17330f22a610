#include "websocket/http_response.h"

#include <http_parser.h>

#include "websocket/json_utils.h"

namespace discord {
namespace {

const char* ReasonPhrase(HttpStatusCode status) {
  switch (status) {
#define PARVELA_REASON(number, name, text) \
  case number:                             \
    return #text;
    HTTP_STATUS_MAP(PARVELA_REASON)
#undef PARVELA_REASON
    default:
      return nullptr;
  }
}

}  // namespace

// A redirect is never followed, and its body is not the answer the call asked for.
bool IsSuccessfulStatusCode(HttpStatusCode status) { return status >= 200 && status <= 299; }

std::string StatusText(HttpStatusCode status) {
  const std::string number = std::to_string(status);
  const char* reason = ReasonPhrase(status);
  return reason != nullptr ? number + " " + reason : "HTTP status " + number;
}

bool IsRetryableStatusCode(HttpStatusCode status) {
  switch (status) {
    case 502:
    case 504:
    case 507:
    case 522:
    case 523:
    case 524:
    case 598:
    case 599:
      return true;
    default:
      return false;
  }
}

namespace http {

HttpResponse HttpResponse::Failure(std::string error) {
  HttpResponse response;
  response.error_ = std::move(error);
  return response;
}

std::string HttpResponse::GetBodyAsString() const {
  return std::string(body_.begin(), body_.end());
}

const Json::Value& HttpResponse::GetJson() const {
  const auto contentType = headers_.find("Content-Type");
  if (contentType != headers_.end() && contentType->second == "application/json" &&
      !body_.empty() && json_.empty()) {
    json_ = ParseJson(std::string_view(reinterpret_cast<const char*>(body_.data()), body_.size()));
  }
  return json_;
}

ClientResult HttpResponse::GetApiResult() const {
  ClientResult result;
  if (IsSuccessfulStatusCode(status_)) {
    result.type = ErrorType::None;
    result.successful = true;
    return result;
  }

  const Json::Value json = GetJson();
  const int64_t code = JsonAsInt64(JsonMember(json, "code")).value_or(0);
  const std::string message = JsonAsText(JsonMember(json, "message")).value_or("");
  const double retryAfter = JsonAsDouble(JsonMember(json, "retry_after")).value_or(0.0);

  result.type = status_ == 0 ? ErrorType::NetworkError : ErrorType::HttpError;
  if (!message.empty()) {
    result.error = message;
  } else if (!error_.empty()) {
    result.error = error_;
  } else {
    // A reply without a readable "message" (an HTML error page, an empty body) still says why.
    result.error = StatusText(status_);
  }
  result.errorCode = static_cast<int32_t>(static_cast<uint32_t>(code));
  result.status = status_;
  result.responseBody = GetBodyAsString();
  result.successful = false;
  result.retryable = status_ != 0 && IsRetryableStatusCode(status_);
  result.retryAfter = static_cast<float>(retryAfter);
  return result;
}

}  // namespace http
}  // namespace discord
