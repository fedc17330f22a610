// Reading the service's answers to the token calls: the tokens of a code exchange or a refresh,
// and the expiry and scopes of a token.
//
// Both readers take JSON from the network as it came and never throw; members of the wrong kind
// count as absent.
#pragma once

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "websocket/auth/authorization_token.h"

namespace discord {

// The tokens of one successful reply; the two tokens are wiped when the record goes.
struct TokenReply {
  TokenReply() = default;
  TokenReply(const TokenReply&) = delete;
  TokenReply& operator=(const TokenReply&) = delete;
  TokenReply(TokenReply&&) = default;
  TokenReply& operator=(TokenReply&&) = default;
  ~TokenReply();

  std::string accessToken;
  std::string refreshToken;
  // Bearer only for a "token_type" of exactly "Bearer".
  auth::AuthorizationTokenType tokenType = auth::AuthorizationTokenType::User;
  int32_t expiresIn = 0;
  std::string scopes;
};

// Nothing when the reply holds no non-empty text "access_token": a success without a token is
// no success. "expires_in" outside the 32-bit range counts as absent.
std::optional<TokenReply> ReadTokenReply(const Json::Value& json);

struct TokenInfo {
  // Until the token expires, truncated toward zero; negative once it has; 0 when "expires" is
  // missing, malformed or not after the epoch. Kept within the 32-bit range.
  int32_t seconds = 0;
  // The "scopes" texts joined with single blanks.
  std::string scopes;
};

TokenInfo ReadTokenInfo(const Json::Value& json, std::chrono::system_clock::time_point now);

}  // namespace discord
