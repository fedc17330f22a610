/*
 * Turns a filled HttpResponse into the ClientResult of an operation. GetApiResult decides success
 * by the status alone; for a failure it gathers the code, the text and the wait from the parsed
 * body, then falls back to the Retry-After header for the wait and to the transport text or the
 * status line for the error. Header dates are measured against a `now` that is passed in, so the
 * outcome can be repeated for a chosen time.
 */
#include "websocket/http_response.h"

#include <http_parser.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "websocket/json_utils.h"

namespace discord {
namespace {

const char* ReasonPhrase(HttpStatusCode status) {
  switch (status) {
// HTTP_STATUS_MAP applies the macro to each status it lists, giving one case per number. #text
// makes the unquoted reason a string literal, whose static lifetime lets the pointer be returned.
#define PARVELA_REASON(number, name, text) \
  case number:                             \
    return #text;
    HTTP_STATUS_MAP(PARVELA_REASON)
#undef PARVELA_REASON
    default:
      // Null tells StatusText to fall back to its "HTTP status" form, as for 599.
      return nullptr;
  }
}

// "Sun, 06 Nov 1994 08:49:37 GMT", the one form of an HTTP date a sender may write. Read by
// hand: the names are English whatever the process locale says.
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "Www, DD Mmm YYYY HH:MM:SS GMT"
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT" ||
      text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':') {
    return std::nullopt;
  }
  // The length was checked above, so the fixed offsets below stay inside the 29 characters. A sign
  // or a blank in a field fails it, as each place must hold a digit.
  const auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto day = number(5, 2);
  const auto year = number(12, 4);
  const auto hour = number(17, 2);
  const auto minute = number(20, 2);
  const auto second = number(23, 2);
  // The position in kMonths plus one is the month's number; the match is exact, so "jan" is
  // refused.
  const auto month = std::find(std::begin(kMonths), std::end(kMonths), text.substr(8, 3));
  if (!day || !year || !hour || !minute || !second || month == std::end(kMonths) || *hour > 23 ||
      *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{
      std::chrono::year(*year),
      std::chrono::month(static_cast<unsigned>(month - std::begin(kMonths) + 1)),
      std::chrono::day(static_cast<unsigned>(*day))};
  // year_month_day can hold impossible dates. Without this check sys_days would carry 31 Feb 2026
  // over to 3 March.
  if (!date.ok()) {
    return std::nullopt;
  }
  // A second of 60, allowed above for leap seconds, simply adds up: 00:00:60 is the same moment as
  // 00:01:00.
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
         std::chrono::seconds(*second);
}

// The OAuth error form {"error", "error_description"}: the token endpoints' words for a refusal.
std::string OAuthWords(const Json::Value& json) {
  const std::string error = JsonAsText(JsonMember(json, "error")).value_or("");
  const std::string description = JsonAsText(JsonMember(json, "error_description")).value_or("");
  // With one part empty the sum is the other part alone. With both empty it is an empty string,
  // which sends GetApiResult on to its next source.
  if (error.empty() || description.empty()) {
    return error + description;
  }
  return error + ": " + description;
}

}  // namespace

std::optional<double> RetryAfterFromHeader(std::string_view value,
                                           std::chrono::system_clock::time_point now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
    value.remove_prefix(1);
  }
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
    value.remove_suffix(1);
  }
  if (value.empty()) {
    return std::nullopt;
  }
  // A sign or a point fails this test and then the date form as well, so "-5" and "1.5" give
  // nothing.
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    double seconds = 0;
    for (const char c : value) {
      // Summed in a double, a very long run of digits loses exactness or reaches infinity, where
      // an integer would overflow.
      seconds = seconds * 10 + (c - '0');
    }
    return seconds;
  }
  const auto date = ParseHttpDate(value);
  if (!date) {
    return std::nullopt;
  }
  return std::max(0.0, std::chrono::duration<double>(*date - now).count());
}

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
  // The status keeps its default 0, which GetApiResult reports as a network error.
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
    // The result lands in a mutable member, so the reference returned lives as long as the
    // response. An empty object or array looks the same as nothing parsed yet, so a body of "{}"
    // is parsed at each call.
    json_ = ParseJson(std::string_view(reinterpret_cast<const char*>(body_.data()), body_.size()));
  }
  return json_;
}

ClientResult HttpResponse::GetApiResult() const {
  return GetApiResult(std::chrono::system_clock::now());
}

ClientResult HttpResponse::GetApiResult(std::chrono::system_clock::time_point now) const {
  ClientResult result;
  if (IsSuccessfulStatusCode(status_)) {
    result.type = ErrorType::None;
    result.successful = true;
    return result;
  }

  const Json::Value json = GetJson();
  const int64_t code = JsonAsInt64(JsonMember(json, "code")).value_or(0);
  const std::string message = JsonAsText(JsonMember(json, "message")).value_or("");
  const Json::Value& retryMember = JsonMember(json, "retry_after");
  std::optional<double> retryAfter =
      retryMember.isNull() ? std::nullopt : JsonAsDouble(retryMember);
  // This asks whether a value was read, not whether it is zero: a "retry_after" of 0 in the body
  // is an answer, and the header is then left alone.
  if (!retryAfter) {
    // A proxy's or a gateway's page says how long to wait in the header only.
    const auto header = headers_.find("Retry-After");
    retryAfter = header != headers_.end() ? RetryAfterFromHeader(header->second, now)
                                          : std::optional<double>();
  }

  result.type = status_ == 0 ? ErrorType::NetworkError : ErrorType::HttpError;
  if (!message.empty()) {
    result.error = message;
  } else if (std::string words = OAuthWords(json); !words.empty()) {
    result.error = std::move(words);
  } else if (!error_.empty()) {
    result.error = error_;
  } else {
    // A reply without a readable "message" (an HTML error page, an empty body) still says why.
    result.error = StatusText(status_);
  }
  // Going through uint32_t keeps the low 32 bits: 4294967297 is 2^32 + 1 and becomes 1.
  result.errorCode = static_cast<int32_t>(static_cast<uint32_t>(code));
  result.status = status_;
  result.responseBody = GetBodyAsString();
  result.successful = false;
  result.retryable = status_ != 0 && IsRetryableStatusCode(status_);
  // 0 stands both for no wait given and for a wait of zero seconds.
  result.retryAfter = static_cast<float>(retryAfter.value_or(0.0));
  return result;
}

}  // namespace http
}  // namespace discord
