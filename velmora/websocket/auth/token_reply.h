// The token endpoints' forms and the readers of their replies.
//
// Forms are URL-encoded query texts (fields with an empty value left out). A token reply gives
// the tokens only when the service answered 200 to 299 with a non-empty "access_token" text and
// both tokens are printable ASCII without blanks; any other reply is a failure whose tokens are
// empty. Token texts are secrets: a TokenExchange wipes
// them when it is destroyed, and no reader logs them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/client_result.h"
#include "websocket/http_response.h"

namespace discord::auth {

enum class AuthorizationTokenType : int32_t { User = 0, Bearer = 1 };

struct TokenExchange {
  TokenExchange() = default;
  TokenExchange(const TokenExchange&) = default;
  TokenExchange(TokenExchange&&) = default;
  TokenExchange& operator=(const TokenExchange&) = default;
  TokenExchange& operator=(TokenExchange&&) = default;
  ~TokenExchange();

  ClientResult result;
  std::string accessToken;
  std::string refreshToken;
  AuthorizationTokenType tokenType = AuthorizationTokenType::Bearer;
  int32_t expiresIn = 0;  // seconds
  std::string scopes;
};

struct TokenInfo {
  // Seconds until the token expires; negative once it has, 0 when unknown.
  int32_t expiresIn = 0;
  // The scope names joined with single blanks.
  std::string scopes;
};

// "client_id", "code", "code_verifier", "redirect_uri", "grant_type" = "authorization_code".
std::string CodeExchangeForm(uint64_t clientId, const std::string& code,
                             const std::string& codeVerifier, const std::string& redirectUri);
// "client_id", "refresh_token", "grant_type" = "refresh_token".
std::string RefreshForm(uint64_t clientId, const std::string& refreshToken);
// "client_id", "token".
std::string RevokeForm(uint64_t clientId, const std::string& token);

// The reply of "POST /oauth2/token". A failed exchange (transport failure or a status outside
// 200 to 299) carries the reply's result; a successful status without an "access_token" text,
// with an empty one, or with a token holding anything but printable ASCII (a control character,
// a blank, a byte above 0x7E) is a failure too (type HTTP error), so a caller never takes empty
// tokens for a sign-in and no token can carry a line break into a request header.
TokenExchange ReadTokenReply(const http::HttpResponse& response);

// The reply of "GET /oauth2/@me": the seconds from `now` until its "expires" (whole seconds,
// truncated toward zero, clamped to the 32-bit range) and its "scopes". A failed reply, or an
// "expires" that does not read, gives 0.
TokenInfo ReadTokenInfo(const http::HttpResponse& response,
                        std::chrono::system_clock::time_point now);

}  // namespace discord::auth
