// The value records a sign-in starts from: the PKCE pair and the authorization arguments, and
// the query of the browser's authorization page built from them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace discord::auth {

struct AuthorizationCodeChallenge {
  // 0 is S256, the only method the library produces.
  int32_t method = 0;
  std::string challenge;
};

// A PKCE pair: the verifier stays with the caller until the token exchange, the challenge goes
// into the authorization arguments. The verifier is a secret: it is wiped on destruction and
// when it is overwritten.
class AuthorizationCodeVerifier {
 public:
  AuthorizationCodeVerifier() = default;
  AuthorizationCodeVerifier(AuthorizationCodeChallenge challenge, std::string verifier);
  AuthorizationCodeVerifier(const AuthorizationCodeVerifier&) = default;
  AuthorizationCodeVerifier(AuthorizationCodeVerifier&&) = default;
  AuthorizationCodeVerifier& operator=(const AuthorizationCodeVerifier& other);
  AuthorizationCodeVerifier& operator=(AuthorizationCodeVerifier&& other) noexcept;
  ~AuthorizationCodeVerifier();

  const AuthorizationCodeChallenge& Challenge() const { return challenge_; }
  void SetChallenge(AuthorizationCodeChallenge challenge) { challenge_ = std::move(challenge); }
  const std::string& Verifier() const { return verifier_; }
  void SetVerifier(std::string verifier);

 private:
  AuthorizationCodeChallenge challenge_;
  std::string verifier_;
};

// A fresh pair from 64 random bytes: an 86-character verifier and its 43-character S256
// challenge, both URL-safe Base64 without padding. Reentrant, any thread.
AuthorizationCodeVerifier CreateAuthorizationCodeVerifier();

// The S256 challenge of a verifier: SHA-256 over its bytes in URL-safe Base64 without padding.
AuthorizationCodeChallenge S256Challenge(std::string_view verifier);

struct AuthorizationArgs {
  // 0 stands for the client's own application id, filled in when the flow starts.
  uint64_t clientId = 0;
  // Scope names separated by single blanks.
  std::string scopes;
  std::optional<std::string> state;
  std::optional<std::string> nonce;
  std::optional<AuthorizationCodeChallenge> codeChallenge;
  std::optional<uint8_t> integrationType;
  // Carried with the record only: neither authorization road sends it.
  std::optional<std::string> customSchemeParam;
};

// The parameters of the browser's authorization page, before "redirect_uri" is added. Replaces
// `currentState` with the state the redirect must carry back: the arguments' state when it is
// present and not empty, else a fresh random 86-character text. Values that are empty here
// ("integration_type" of a type other than 0 or 1, "code_method" of a method other than S256)
// are left out of the page address by util::ToQueryParams.
std::map<std::string, std::string> GenerateQueryArgs(const AuthorizationArgs& args,
                                                     std::string& currentState);

}  // namespace discord::auth
