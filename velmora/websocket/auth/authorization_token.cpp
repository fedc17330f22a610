/*
 * Puts "Bearer " in front of a bearer token at most once, so passing a result through again leaves
 * it unchanged.
 */
#include "websocket/auth/authorization_token.h"

#include <string_view>

namespace discord {

std::string MaybePrefixTokenWithType(auth::AuthorizationTokenType type, std::string token) {
  constexpr std::string_view kPrefix = "Bearer ";
  if (type != auth::AuthorizationTokenType::Bearer || token.empty() ||
      std::string_view(token).substr(0, kPrefix.size()) == kPrefix) {
    return token;
  }
  token.insert(0, kPrefix);
  return token;
}

}  // namespace discord
