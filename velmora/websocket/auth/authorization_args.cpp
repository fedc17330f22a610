/*
 * Creates PKCE pairs with libsodium and turns authorization arguments into the query of the
 * browser page. CreateAuthorizationCodeVerifier encodes random bytes as the verifier and gets the
 * challenge from S256Challenge; GenerateQueryArgs borrows a new verifier as the state when the
 * arguments carry none. The pair class runs its verifier through Wipe before replacing or
 * releasing it.
 */
#include "websocket/auth/authorization_args.h"

#include <sodium.h>

#include <array>

#include "common/checks.h"

namespace discord::auth {
namespace {

std::string UrlSafeBase64(const unsigned char* bytes, size_t length) {
  constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length counts the terminating zero: 64 bytes need 87, leaving 86 characters, and 32 bytes
  // need 44, leaving 43.
  std::string text(sodium_base64_encoded_len(length, kVariant), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes, length, kVariant);
  text.resize(text.size() - 1);  // the encoder's terminating zero
  return text;
}

void Wipe(std::string& text) {
  if (!text.empty()) {
    // Has to precede clear(), which sets the size to 0 but can leave the characters in memory.
    sodium_memzero(text.data(), text.size());
  }
  text.clear();
}

}  // namespace

AuthorizationCodeVerifier::AuthorizationCodeVerifier(AuthorizationCodeChallenge challenge,
                                                     std::string verifier)
    : challenge_(std::move(challenge)), verifier_(std::move(verifier)) {}

AuthorizationCodeVerifier& AuthorizationCodeVerifier::operator=(
    const AuthorizationCodeVerifier& other) {
  if (this != &other) {
    challenge_ = other.challenge_;
    SetVerifier(other.verifier_);
  }
  return *this;
}

AuthorizationCodeVerifier& AuthorizationCodeVerifier::operator=(
    AuthorizationCodeVerifier&& other) noexcept {
  // Without this test a self-move would wipe the only copy of the verifier.
  if (this != &other) {
    challenge_ = std::move(other.challenge_);
    Wipe(verifier_);
    verifier_ = std::move(other.verifier_);
  }
  return *this;
}

AuthorizationCodeVerifier::~AuthorizationCodeVerifier() { Wipe(verifier_); }

void AuthorizationCodeVerifier::SetVerifier(std::string verifier) {
  // The parameter is a separate string, so wiping first cannot harm the new value, even one copied
  // from Verifier().
  Wipe(verifier_);
  verifier_ = std::move(verifier);
}

AuthorizationCodeVerifier CreateAuthorizationCodeVerifier() {
  // A repeated call returns 1, so only a real failure, below 0, trips the check.
  DISCORD_CHECK(sodium_init() >= 0);
  std::array<unsigned char, 64> random{};
  randombytes_buf(random.data(), random.size());
  std::string verifier = UrlSafeBase64(random.data(), random.size());
  sodium_memzero(random.data(), random.size());

  // Hashes the encoded text, not the random bytes, and must run before the verifier is moved away.
  AuthorizationCodeChallenge challenge = S256Challenge(verifier);
  return AuthorizationCodeVerifier(std::move(challenge), std::move(verifier));
}

AuthorizationCodeChallenge S256Challenge(std::string_view verifier) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  return AuthorizationCodeChallenge{0, UrlSafeBase64(digest.data(), digest.size())};
}

std::map<std::string, std::string> GenerateQueryArgs(const AuthorizationArgs& args,
                                                     std::string& currentState) {
  std::map<std::string, std::string> query;
  query["client_id"] = std::to_string(args.clientId);
  query["scope"] = args.scopes;
  query["response_type"] = "code";
  if (args.integrationType) {
    const uint8_t type = *args.integrationType;
    query["integration_type"] = type == 0 ? "0" : type == 1 ? "1" : "";
  }
  if (args.nonce) {
    query["nonce"] = *args.nonce;
  }
  if (args.state && !args.state->empty()) {
    currentState = *args.state;
  } else {
    // Only the text is copied out; the temporary pair wipes its own verifier when the statement
    // ends.
    currentState = CreateAuthorizationCodeVerifier().Verifier();
  }
  query["state"] = currentState;
  if (args.codeChallenge) {
    query["code_challenge"] = args.codeChallenge->challenge;
    query["code_method"] = args.codeChallenge->method == 0 ? "S256" : "";
  }
  return query;
}

}  // namespace discord::auth
