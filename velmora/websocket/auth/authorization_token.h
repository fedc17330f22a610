// The kinds of token a client signs in with, and the form in which each is sent.
#pragma once

#include <cstdint>
#include <string>

namespace discord::auth {

enum class AuthorizationTokenType : int32_t {
  // Used as it is.
  User = 0,
  // An OAuth2 access token, sent after "Bearer ".
  Bearer = 1,
};

}  // namespace discord::auth

namespace discord {

// The exact "Authorization" value of `token`: a Bearer token gets "Bearer " in front unless it
// already starts with exactly that (case counts); any other type is returned as it is.
std::string MaybePrefixTokenWithType(auth::AuthorizationTokenType type, std::string token);

}  // namespace discord
