// The form in which each kind of token is sent.
#pragma once

#include <string>

#include "websocket/auth/token_reply.h"

namespace discord {

// The exact "Authorization" value of `token`: a Bearer token gets "Bearer " in front unless it
// already starts with exactly that (case counts); any other type is returned as it is. An empty
// token stays empty, so that no request ever carries a bare "Bearer " (an empty value sends no
// "Authorization" header at all).
std::string MaybePrefixTokenWithType(auth::AuthorizationTokenType type, std::string token);

}  // namespace discord
