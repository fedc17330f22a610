/*
 * Checks the form texts and both reply readers on responses built in memory, with no network
 * involved. Reply makes a response from a status, a body and a content type, and the tests pass it
 * to ReadTokenReply or ReadTokenInfo and compare the fields that come back. Failures and expiry
 * times are tables of cases, with a scoped trace naming the one that broke.
 */
#include "websocket/auth/token_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace discord::auth {
namespace {

using namespace std::chrono_literals;

// The content type can be changed so that a successful status can come with a body that is not
// offered as JSON.
http::HttpResponse Reply(int32_t status, const std::string& body,
                         const char* contentType = "application/json") {
  http::HttpResponse response;
  response.SetStatus(status);
  response.Headers()["Content-Type"] = contentType;
  response.TakeBuffer().assign(body.begin(), body.end());
  return response;
}

TEST(TokenReplyTest, FormsCarryTheirFieldsAndLeaveEmptyOnesOut) {
  // The empty verifier drops out with its name, and the fields come in name order, not in the
  // order of the arguments.
  EXPECT_EQ(CodeExchangeForm(1234, "c0de", "", "http://127.0.0.1:5000/callback"),
            "client_id=1234&code=c0de&grant_type=authorization_code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcallback");
  // A client id of 0 becomes the text "0", which is not empty, so the field stays.
  EXPECT_EQ(RefreshForm(0, "r/1+"), "client_id=0&grant_type=refresh_token&refresh_token=r%2F1%2B");
  EXPECT_EQ(RevokeForm(99, "t"), "client_id=99&token=t");
}

TEST(TokenReplyTest, SuccessfulReplyGivesTheTokens) {
  const TokenExchange bearer = ReadTokenReply(
      Reply(200, R"({"access_token":"a1","refresh_token":"r1","token_type":"Bearer",)"
                 R"("expires_in":604800,"scope":"openid sdk.social_layer"})"));
  EXPECT_TRUE(bearer.result.successful);
  EXPECT_EQ(bearer.accessToken, "a1");
  EXPECT_EQ(bearer.refreshToken, "r1");
  EXPECT_EQ(bearer.tokenType, AuthorizationTokenType::Bearer);
  EXPECT_EQ(bearer.expiresIn, 604800);
  EXPECT_EQ(bearer.scopes, "openid sdk.social_layer");

  // A lower-case type is not taken as Bearer, and a reply may lack the refresh token, expiry and
  // scope and still succeed.
  const TokenExchange lower =
      ReadTokenReply(Reply(200, R"({"access_token":"a2","token_type":"bearer"})"));
  EXPECT_TRUE(lower.result.successful);
  EXPECT_EQ(lower.tokenType, AuthorizationTokenType::User);
  EXPECT_EQ(lower.refreshToken, "");
  EXPECT_EQ(lower.expiresIn, 0);
}

TEST(TokenReplyTest, FailuresCarryNoTokens) {
  const struct {
    const char* name;
    http::HttpResponse reply;
    ErrorType type;
    int32_t status;
  } cases[] = {
      {"no answer", http::HttpResponse::Failure("Connection failed"), ErrorType::NetworkError, 0},
      {"refused", Reply(400, R"({"error":"invalid_grant","access_token":"x"})"),
       ErrorType::HttpError, 400},
      {"success without a token", Reply(200, R"({"token_type":"Bearer"})"), ErrorType::HttpError,
       200},
      {"success that is not JSON", Reply(200, "access_token=x", "text/plain"), ErrorType::HttpError,
       200},
      {"token of the wrong kind", Reply(200, R"({"access_token":12})"), ErrorType::HttpError, 200},
      {"empty token",
       Reply(200, R"({"access_token":"","refresh_token":"r","token_type":"Bearer"})"),
       ErrorType::HttpError, 200},
      {"redirect holding tokens", Reply(302, R"({"access_token":"a","refresh_token":"r"})"),
       ErrorType::HttpError, 302},
      // A token goes into a request header: it must not be able to end the line or the value.
      {"line break in the access token",
       Reply(200, R"({"access_token":"a\r\nX-Injected: yes","refresh_token":"r"})"),
       ErrorType::HttpError, 200},
      {"line feed in the refresh token",
       Reply(200, R"({"access_token":"a","refresh_token":"r\n"})"), ErrorType::HttpError, 200},
      {"NUL in the access token", Reply(200, R"({"access_token":"a\u0000b"})"),
       ErrorType::HttpError, 200},
      {"tab in the access token", Reply(200, R"({"access_token":"a\tb"})"), ErrorType::HttpError,
       200},
      {"blank in the access token", Reply(200, R"({"access_token":"Bearer a"})"),
       ErrorType::HttpError, 200},
      {"DEL in the access token", Reply(200, R"({"access_token":"a\u007f"})"), ErrorType::HttpError,
       200},
      {"next line in the access token", Reply(200, R"({"access_token":"a\u0085b"})"),
       ErrorType::HttpError, 200},
      {"no-break space in the refresh token",
       Reply(200, R"({"access_token":"a","refresh_token":"r\u00a0"})"), ErrorType::HttpError, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TokenExchange exchange = ReadTokenReply(c.reply);
    EXPECT_FALSE(exchange.result.successful);
    EXPECT_EQ(exchange.result.type, c.type);
    EXPECT_EQ(exchange.result.status, c.status);
    EXPECT_EQ(exchange.accessToken, "");
    EXPECT_EQ(exchange.refreshToken, "");
    // With status 200 the refusal comes from the reader's own token check, so its message is
    // known; the other cases carry the result of the response itself.
    if (c.status == 200) {
      EXPECT_EQ(exchange.result.error, "The token reply carries no valid access token.");
    }
  }
}

TEST(TokenReplyTest, TokenInfoCountsSecondsToExpiry) {
  // The quarter second shows which way the seconds are rounded: an expiry at 01:00:00 is 3599.75 s
  // away and gives 3599, and one at 23:00:00 the day before is -3600.25 s and gives -3600, where
  // rounding down would give -3601.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)) +
                   250ms;  // 2026-01-01T00:00:00.250Z
  // In the third case the time has no zone and does not read, so the seconds are 0, yet the scopes
  // are still given and the number 7 is skipped. The year 2200 is about 5.49 billion seconds away
  // and is clamped to 2147483647.
  const struct {
    std::string body;
    int32_t seconds;
    std::string scopes;
  } cases[] = {
      {R"({"expires":"2026-01-01T01:00:00.000000+00:00","scopes":["openid","sdk.social_layer"]})",
       3599, "openid sdk.social_layer"},
      {R"({"expires":"2025-12-31T23:00:00Z","scopes":[]})", -3600, ""},
      {R"({"expires":"2026-01-01T01:00:00","scopes":["openid",7]})", 0, "openid"},
      {R"({"expires":"2200-01-01T00:00:00Z"})", 2147483647, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const TokenInfo info = ReadTokenInfo(Reply(200, c.body), now);
    EXPECT_EQ(info.expiresIn, c.seconds);
    EXPECT_EQ(info.scopes, c.scopes);
  }
  // The body holds a readable expiry, but a 401 makes the reader return before looking at it.
  const TokenInfo failed = ReadTokenInfo(Reply(401, R"({"expires":"2026-01-01T01:00:00Z"})"), now);
  EXPECT_EQ(failed.expiresIn, 0);
  EXPECT_EQ(failed.scopes, "");
}

}  // namespace
}  // namespace discord::auth
