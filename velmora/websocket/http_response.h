// An HTTP reply as the library's HTTP client filled it, and its conversion into the result of
// an operation. Made, filled and read on one thread (GetJson fills a cache).
#pragma once

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/client_result.h"
#include "websocket/http_headers.h"

namespace discord {

// The status exactly as received; 0 means that no reply arrived.
using HttpStatusCode = int32_t;

// 200 to 299: the service answers every call it accepted with one of them.
bool IsSuccessfulStatusCode(HttpStatusCode status);
// 502, 504, 507, 522, 523, 524, 598 and 599 only.
bool IsRetryableStatusCode(HttpStatusCode status);
// "500 Internal Server Error": the number and its standard reason ("HTTP status 599" for a
// number without one). The reason the reply gave is not kept.
std::string StatusText(HttpStatusCode status);

// The wait a "Retry-After" header asks for, in seconds from `now`: a number of seconds, or an
// HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"; one already past is 0). Nothing for any other
// value.
std::optional<double> RetryAfterFromHeader(std::string_view value,
                                           std::chrono::system_clock::time_point now);

namespace http {

class HttpResponse {
 public:
  HttpResponse() = default;

  // A transport failure: status 0 and its text ("Connection failed", ...).
  static HttpResponse Failure(std::string error);

  HttpStatusCode Status() const { return status_; }
  void SetStatus(HttpStatusCode status) { status_ = status; }
  // The client keeps the first value of a repeated name.
  HeaderMap& Headers() { return headers_; }
  const HeaderMap& Headers() const { return headers_; }
  const std::string& Error() const { return error_; }
  void SetError(std::string error) { error_ = std::move(error); }

  // The body, to fill or to move out.
  std::vector<uint8_t>& TakeBuffer() { return body_; }
  const std::vector<uint8_t>& Body() const { return body_; }
  std::string GetBodyAsString() const;

  // The body parsed as JSON when "Content-Type" is exactly "application/json" (no parameters,
  // case as written) and the body is not empty; null otherwise. Parsed at the first call that
  // finds such a reply and cached while the result is not empty; a body that does not parse
  // gives what the parser read (null when nothing).
  const Json::Value& GetJson() const;

  // The result of the exchange:
  //   200-299: success, status 0, no error, no body.
  //   0:       network error; error = the reply's "message" or else the transport text.
  //   other:   HTTP error with the status, the body, the reply's words (its "message", or else
  //            the OAuth form's "error" and "error_description", or else the transport text, or
  //            else StatusText: the error is never empty), "code" (low 32 bits) and
  //            "retry_after" (seconds; the "Retry-After" header, read at `now`, when the body
  //            has none), retryable for the statuses of IsRetryableStatusCode. A redirect is one
  //            of these failures.
  // Members of a kind that cannot be read count as absent.
  ClientResult GetApiResult() const;
  ClientResult GetApiResult(std::chrono::system_clock::time_point now) const;

 private:
  HttpStatusCode status_ = 0;
  HeaderMap headers_;
  std::vector<uint8_t> body_;
  mutable Json::Value json_;
  std::string error_;
};

}  // namespace http
}  // namespace discord
