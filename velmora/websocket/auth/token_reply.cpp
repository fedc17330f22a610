/*
 * Builds the URL-encoded forms for the token endpoints and turns their replies into plain structs.
 * The form functions pass their fields through Form, which wipes its own copies once the text is
 * made. ReadTokenReply checks the result, then the token texts in place in the JSON, and copies
 * tokens out after both checks pass. ReadTokenInfo is more lenient: what it can't read keeps its
 * default, and the rest is still filled in.
 */
#include "websocket/auth/token_reply.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

#include "common/string_utils.h"
#include "common/time_utils.h"

namespace discord::auth {
namespace {

// Clearing alone would leave the bytes in the buffer, and a plain overwrite could be optimised
// away. The cleanse has to come first, because clear sets the size it uses to 0.
void Wipe(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  text.clear();
}

// Builds the encoded form and wipes the copies of its values.
std::string Form(std::map<std::string, std::string> fields) {
  // The map is sorted by name, so the order in which callers list the fields does not matter.
  std::string form = util::ToQueryParams(fields);
  for (auto& [name, value] : fields) {
    Wipe(value);
  }
  return form;
}

// The value must be an object, which both readers check first: jsoncpp does not allow a lookup by
// name on an array or a text. An absent member reads as null and gives an empty text.
std::string TextMember(const Json::Value& json, const char* name) {
  const Json::Value& member = json[name];
  return member.isString() ? member.asString() : std::string();
}

// The member's text where the JSON value keeps it, so that a token is read without a copy;
// empty when absent or not a text.
std::string_view TextView(const Json::Value& json, const char* name) {
  const Json::Value& member = json[name];
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!member.isString() || !member.getString(&begin, &end) || begin == nullptr) {
    return {};
  }
  // Valid as long as the JSON value lives. The length comes from the two pointers, so a NUL inside
  // the text is kept and IsTokenText gets to see it.
  return std::string_view(begin, static_cast<size_t>(end - begin));
}

// Tokens go into an "Authorization" header and into the keychain as they came.
bool IsTokenText(std::string_view token) {
  // Accepts 0x21 to 0x7E. An empty text passes, which is what lets a reply without a refresh token
  // through; the access token is tested for emptiness separately.
  return std::all_of(token.begin(), token.end(),
                     [](unsigned char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

TokenExchange::~TokenExchange() {
  Wipe(accessToken);
  Wipe(refreshToken);
}

std::string CodeExchangeForm(uint64_t clientId, const std::string& code,
                             const std::string& codeVerifier, const std::string& redirectUri) {
  return Form({{"client_id", std::to_string(clientId)},
               {"code", code},
               {"code_verifier", codeVerifier},
               {"redirect_uri", redirectUri},
               {"grant_type", "authorization_code"}});
}

std::string RefreshForm(uint64_t clientId, const std::string& refreshToken) {
  return Form({{"client_id", std::to_string(clientId)},
               {"refresh_token", refreshToken},
               {"grant_type", "refresh_token"}});
}

std::string RevokeForm(uint64_t clientId, const std::string& token) {
  return Form({{"client_id", std::to_string(clientId)}, {"token", token}});
}

TokenExchange ReadTokenReply(const http::HttpResponse& response) {
  TokenExchange exchange;
  exchange.result = response.GetApiResult();
  if (!exchange.result.successful) {
    return exchange;
  }
  const Json::Value& json = response.GetJson();
  if (!json.isObject() || TextView(json, "access_token").empty() ||
      !IsTokenText(TextView(json, "access_token")) ||
      !IsTokenText(TextView(json, "refresh_token"))) {
    // Replaces the successful result taken from the reply, so that nothing of it remains but the
    // status.
    exchange.result = ClientResult();
    exchange.result.type = ErrorType::HttpError;
    exchange.result.status = response.Status();
    exchange.result.error = "The token reply carries no valid access token.";
    return exchange;
  }
  exchange.accessToken = json["access_token"].asString();
  exchange.refreshToken = TextMember(json, "refresh_token");
  // The comparison is exact: "bearer" or a missing type gives User.
  exchange.tokenType = TextMember(json, "token_type") == "Bearer" ? AuthorizationTokenType::Bearer
                                                                  : AuthorizationTokenType::User;
  const Json::Value& expiresIn = json["expires_in"];
  // A text, or a number beyond the 32-bit range such as 3000000000, gives 0.
  exchange.expiresIn = expiresIn.isInt() ? expiresIn.asInt() : 0;
  exchange.scopes = TextMember(json, "scope");
  return exchange;
}

TokenInfo ReadTokenInfo(const http::HttpResponse& response,
                        std::chrono::system_clock::time_point now) {
  TokenInfo info;
  if (!response.Error().empty() || !IsSuccessfulStatusCode(response.Status())) {
    return info;
  }
  const Json::Value& json = response.GetJson();
  if (!json.isObject()) {
    return info;
  }
  // When the time does not read, expiresIn stays 0 and the scopes below are still collected.
  if (const auto expires = util::ParseISO8601(TextMember(json, "expires"))) {
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(*expires - now).count();
    // Clamped while still 64 bits wide; narrowing first could turn a far expiry into a negative
    // number.
    info.expiresIn = static_cast<int32_t>(std::clamp<int64_t>(
        seconds, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }
  const Json::Value& scopes = json["scopes"];
  if (scopes.isArray()) {
    for (const Json::Value& scope : scopes) {
      if (!scope.isString()) {
        continue;
      }
      // Runs after non-text entries are skipped, so these leave no stray blank: ["openid", 7]
      // gives "openid".
      if (!info.scopes.empty()) {
        info.scopes += ' ';
      }
      info.scopes += scope.asString();
    }
  }
  return info;
}

}  // namespace discord::auth
