/*
 * Turns parsed JSON answers into plain records, checking each member's kind before converting it.
 * A token reply without an access token yields nothing, while token info always comes back, with
 * defaults for members it cannot use.
 */
#include "websocket/token_reply.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>

#include "common/time_utils.h"
#include "websocket/json_utils.h"

namespace discord {
namespace {

// A plain memset just before the string is freed could be optimised away as a dead store;
// OPENSSL_cleanse is not.
void Wipe(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
}

std::string TextMember(const Json::Value& json, const char* key) {
  const Json::Value& member = JsonMember(json, key);
  return member.isString() ? member.asString() : std::string();
}

}  // namespace

TokenReply::~TokenReply() {
  Wipe(accessToken);
  Wipe(refreshToken);
}

std::optional<TokenReply> ReadTokenReply(const Json::Value& json) {
  TokenReply reply;
  reply.accessToken = TextMember(json, "access_token");
  if (reply.accessToken.empty()) {
    return std::nullopt;
  }
  reply.refreshToken = TextMember(json, "refresh_token");
  if (TextMember(json, "token_type") == "Bearer") {
    reply.tokenType = auth::AuthorizationTokenType::Bearer;
  }
  const Json::Value& expiresIn = JsonMember(json, "expires_in");
  // Both tests are needed: jsoncpp also calls null and booleans convertible to int, and asInt
  // throws on a number out of range.
  if (expiresIn.isNumeric() && expiresIn.isConvertibleTo(Json::intValue)) {
    reply.expiresIn = expiresIn.asInt();
  }
  reply.scopes = TextMember(json, "scope");
  return reply;
}

TokenInfo ReadTokenInfo(const Json::Value& json, std::chrono::system_clock::time_point now) {
  TokenInfo info;
  const std::optional<std::chrono::system_clock::time_point> expires =
      util::ParseISO8601(TextMember(json, "expires"));
  if (expires && expires->time_since_epoch().count() > 0) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(*expires - now).count();
    // Integer division drops the fraction: 1.5 seconds past expiry is -1500000 / 1000000 = -1.
    const int64_t seconds = micros / 1000000;
    info.seconds = static_cast<int32_t>(std::clamp<int64_t>(
        seconds, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }
  const Json::Value& scopes = JsonMember(json, "scopes");
  if (scopes.isArray()) {
    for (const Json::Value& scope : scopes) {
      if (!scope.isString()) {
        continue;
      }
      // The blank goes in only after earlier text, so ["a", 1, "b"] gives "a b".
      if (!info.scopes.empty()) {
        info.scopes += ' ';
      }
      info.scopes += scope.asString();
    }
  }
  return info;
}

}  // namespace discord
