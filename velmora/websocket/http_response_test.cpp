/*
 * Checks how a reply becomes JSON and then a ClientResult, without a network. Reply fills a
 * response with a status, a body and a content type, and the tests read it back through GetJson or
 * GetApiResult. The larger tables hold one reply per row with the fields expected from it. Where a
 * Retry-After header matters, the tests pass a fixed `now`, so the expected waits do not depend on
 * when they run.
 */
#include "websocket/http_response.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace discord::http {
namespace {

HttpResponse Reply(HttpStatusCode status, std::string_view body,
                   std::string contentType = "application/json",
                   std::string contentTypeName = "Content-Type") {
  HttpResponse response;
  response.SetStatus(status);
  // An empty type leaves the header out altogether, which differs from a header with an empty
  // value.
  if (!contentType.empty()) {
    response.Headers()[contentTypeName] = contentType;
  }
  response.TakeBuffer().assign(body.begin(), body.end());
  return response;
}

TEST(HttpResponseTest, ReadsJsonOnlyForExactlyTheJsonContentType) {
  const struct {
    std::string name, type;
    bool parsed;
  } cases[] = {
      {"Content-Type", "application/json", true},
      {"content-TYPE", "application/json", true},
      {"Content-Type", "application/json; charset=utf-8", false},
      {"Content-Type", "Application/JSON", false},
      {"Content-Type", "text/plain", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    const HttpResponse response = Reply(400, R"({"code":1})", c.type, c.name);
    // A parsed body is an object here, while a refused content type gives null, so isObject tells
    // the two apart.
    EXPECT_EQ(response.GetJson().isObject(), c.parsed) << c.name << ": " << c.type;
  }
  // The content type is right in this case; the empty body alone keeps the parser from running.
  EXPECT_TRUE(Reply(400, "").GetJson().isNull());
  EXPECT_EQ(Reply(400, "/* note */ [1]").GetJson().size(), 1u) << "comments are tolerated";
}

TEST(HttpResponseTest, KeepsItsParsedView) {
  HttpResponse response = Reply(400, R"({"a":1})");
  const Json::Value* first = &response.GetJson();
  // The body changes after the first parse, so a second parse would give an empty object without
  // "a".
  response.TakeBuffer().assign({'{', '}'});
  // The reference is to a member, so the address would match even after a new parse. The value
  // checked next is what shows that the new body was not read.
  EXPECT_EQ(&response.GetJson(), first);
  EXPECT_EQ(response.GetJson()["a"].asInt(), 1) << "a non-empty view is never parsed again";
}

TEST(HttpResponseTest, SuccessfulExchangesIgnoreTheBody) {
  for (HttpStatusCode status : {200, 201, 204, 299}) {
    const ClientResult result = Reply(status, R"({"message":"x","code":5})").GetApiResult();
    EXPECT_TRUE(result.successful) << status;
    EXPECT_EQ(result.type, ErrorType::None);
    // The status received is not copied on success, so 201 and 204 look alike in the result.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.responseBody, "");
    EXPECT_EQ(result.errorCode, 0);
  }
}

TEST(HttpResponseTest, FailedExchangesCarryTheReplysFields) {
  // Some rows turn on how a member is read. The code 4294967297 keeps its low 32 bits, 1; true
  // counts as 1 and the number 7 as the text "7", while "50035" and "2" in quotes are not taken as
  // numbers. An empty "message" counts as none, and a body cut off inside its string falls back to
  // the status line.
  const struct {
    HttpResponse response;
    ErrorType type;
    std::string error;
    int32_t code;
    int32_t status;
    bool retryable;
    float retryAfter;
  } cases[] = {
      {Reply(429, R"({"message":"You are being rate limited.","retry_after":1.5,"code":20016})"),
       ErrorType::HttpError, "You are being rate limited.", 20016, 429, false, 1.5f},
      // Without a readable "message", the status says what went wrong.
      {Reply(502, ""), ErrorType::HttpError, "502 Bad Gateway", 0, 502, true, 0},
      {Reply(503, ""), ErrorType::HttpError, "503 Service Unavailable", 0, 503, false, 0},
      {Reply(500, R"({"message":"x"})", "text/plain"), ErrorType::HttpError,
       "500 Internal Server Error", 0, 500, false, 0},
      {Reply(500, "<html><body>Oops</body></html>", "text/html"), ErrorType::HttpError,
       "500 Internal Server Error", 0, 500, false, 0},
      {Reply(599, R"({"message":""})"), ErrorType::HttpError, "HTTP status 599", 0, 599, true, 0},
      {HttpResponse::Failure("Connection failed"), ErrorType::NetworkError, "Connection failed", 0,
       0, false, 0},
      // Redirects are not followed, and their bodies are not the answer asked for.
      {Reply(302, R"({"id":"1300000000000000000"})"), ErrorType::HttpError, "302 Found", 0, 302,
       false, 0},
      {Reply(304, R"({"id":"1300000000000000000","message":"stale"})"), ErrorType::HttpError,
       "stale", 0, 304, false, 0},
      // Members of kinds that cannot be read count as absent.
      {Reply(400, R"({"message":{"a":1},"code":"50035","retry_after":"2"})"), ErrorType::HttpError,
       "400 Bad Request", 0, 400, false, 0},
      {Reply(400, R"({"message":7,"code":true,"retry_after":3})"), ErrorType::HttpError, "7", 1,
       400, false, 3.0f},
      {Reply(400, R"({"code":4294967297,"message":null})"), ErrorType::HttpError, "400 Bad Request",
       1, 400, false, 0},
      {Reply(400, R"(["message","code"])"), ErrorType::HttpError, "400 Bad Request", 0, 400, false,
       0},
      {Reply(404, R"({"message":"Unknown)"), ErrorType::HttpError, "404 Not Found", 0, 404, false,
       0},
      // The token endpoints refuse in the OAuth form: its words, not the status line.
      {Reply(400,
             R"({"error":"invalid_grant","error_description":"Invalid \"code\" in request."})"),
       ErrorType::HttpError, R"(invalid_grant: Invalid "code" in request.)", 0, 400, false, 0},
      {Reply(401, R"({"error":"invalid_client"})"), ErrorType::HttpError, "invalid_client", 0, 401,
       false, 0},
      {Reply(400, R"({"error_description":"Unknown refresh token"})"), ErrorType::HttpError,
       "Unknown refresh token", 0, 400, false, 0},
      {Reply(400, R"({"message":"Bad","error":"invalid_request"})"), ErrorType::HttpError, "Bad", 0,
       400, false, 0},
  };
  for (const auto& c : cases) {
    // The overload that reads the real clock will do here, since no row has a Retry-After header,
    // the one value measured against the time.
    const ClientResult result = c.response.GetApiResult();
    // The rows have no names, so a failed check prints the body to show which one it was.
    SCOPED_TRACE(c.response.GetBodyAsString());
    EXPECT_FALSE(result.successful);
    EXPECT_EQ(result.type, c.type);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.errorCode, c.code);
    EXPECT_EQ(result.status, c.status);
    // The body is kept whole and unparsed, also when it is HTML; a transport failure has an empty
    // one.
    EXPECT_EQ(result.responseBody, c.response.GetBodyAsString());
    EXPECT_EQ(result.retryable, c.retryable);
    EXPECT_FLOAT_EQ(result.retryAfter, c.retryAfter);
  }
}

TEST(HttpResponseTest, ARefusedTokenExchangeKeepsTheServicesWordsInItsText) {
  const ClientResult result =
      Reply(400, R"({"error":"invalid_grant","error_description":"Invalid refresh token"})")
          .GetApiResult();
  // OAuthWords joins the two members with a colon and a blank, and ToString prints that text after
  // its own label.
  EXPECT_EQ(result.ToString(),
            "ErrorType: 2 HttpStatusCode: 400 Error: invalid_grant: Invalid refresh token");
}

TEST(HttpResponseTest, TheRetryAfterHeaderServesWhenTheBodyHasNone) {
  // Thu, 01 Jan 2026 00:00:00 GMT
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
  // The expected 0 has three different causes: a date already past, a body that itself says 0, and
  // a header in no accepted form, such as "1.5" or 31 February. The quoted "2" in a body is not a
  // readable number, so that row takes the 60 from the header.
  const struct {
    std::string body;
    std::string contentType;
    std::string header;  // none when empty
    float retryAfter;
  } cases[] = {
      {"<html>Too many</html>", "text/html", "60", 60},
      {"", "", " 120 ", 120},
      {R"({"message":"slow down"})", "application/json", "Thu, 01 Jan 2026 00:01:30 GMT", 90},
      {"", "", "Wed, 31 Dec 2025 23:59:00 GMT", 0},  // already past
      {R"({"retry_after":2.5})", "application/json", "60", 2.5f},
      {R"({"retry_after":0})", "application/json", "60", 0},
      {R"({"retry_after":"2"})", "application/json", "60", 60},
      {"", "", "1.5", 0},
      {"", "", "-5", 0},
      {"", "", "Thursday, 01-Jan-26 00:01:30 GMT", 0},
      {"", "", "Thu, 31 Feb 2026 00:01:30 GMT", 0},
      {"", "", "", 0},
  };
  for (const auto& c : cases) {
    HttpResponse response = Reply(429, c.body, c.contentType);
    // Stored in lower case and still found as "Retry-After", because the map compares names
    // without case.
    if (!c.header.empty()) response.Headers()["retry-after"] = c.header;
    SCOPED_TRACE(c.body + " / " + c.header);
    EXPECT_FLOAT_EQ(response.GetApiResult(now).retryAfter, c.retryAfter);
  }
  EXPECT_FLOAT_EQ(*RetryAfterFromHeader("1000000000", now), 1e9f);
  // Second 60 is accepted and lands on the next full minute, 60 seconds after `now`.
  EXPECT_EQ(RetryAfterFromHeader("Thu, 01 Jan 2026 00:00:60 GMT", now), 60.0);
  // Asked directly, the function shows that it read nothing; through GetApiResult this would be
  // the same 0 as a real wait of zero.
  EXPECT_FALSE(RetryAfterFromHeader("Thu, 01 Jan 2026 24:00:00 GMT", now));
  EXPECT_FALSE(RetryAfterFromHeader("Thu, 01 Foo 2026 00:00:00 GMT", now));
  // The length and separators are right here, so it is the comparison with " GMT" that refuses the
  // text.
  EXPECT_FALSE(RetryAfterFromHeader("Thu, 01 Jan 2026 00:00:00 UTC", now));
}

TEST(HttpResponseTest, StatusPredicates) {
  // The rows sit on both sides of each edge: 199 and 200, 299 and 300, and neighbours of the
  // retryable numbers such as 503, 521 and 600. No row expects both answers to be true.
  const struct {
    HttpStatusCode status;
    bool successful;
    bool retryable;
  } cases[] = {
      {0, false, false},   {199, false, false}, {200, true, false},  {299, true, false},
      {300, false, false}, {302, false, false}, {304, false, false}, {399, false, false},
      {400, false, false}, {429, false, false}, {500, false, false}, {502, false, true},
      {503, false, false}, {504, false, true},  {507, false, true},  {521, false, false},
      {522, false, true},  {523, false, true},  {524, false, true},  {598, false, true},
      {599, false, true},  {600, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSuccessfulStatusCode(c.status), c.successful) << c.status;
    EXPECT_EQ(IsRetryableStatusCode(c.status), c.retryable) << c.status;
  }
}

}  // namespace
}  // namespace discord::http
