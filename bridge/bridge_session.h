// Signing in to Discord, resuming a saved session, following token expiry and signing out. Each
// piece of sign-in work carries the generation it started under (BridgeCore::generation); once
// a disconnect, sign-in or resume has begun since, its completions change nothing and store no
// token. Everything here runs on the bridge worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bridge/bridge_core.h"

namespace bridge {

// Starts a new generation of sign-in work and returns it; taken under the token lock so that a
// completion checking its generation before storing tokens cannot interleave with it.
std::uint64_t begin_generation(BridgeCore& core);

void run_sign_in(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation);
// Wipes `refresh_token` once the library has its copy.
void run_resume(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                std::string& refresh_token);
// `access_token` is the copy the flat disconnect took before it emptied the held tokens; it is
// revoked, then wiped. The library disconnects at once, whatever the revocation answers.
void run_disconnect(const std::shared_ptr<BridgeCore>& core, std::string& access_token);
// The library's notice that the access token is about to expire.
void on_token_expiring(const std::shared_ptr<BridgeCore>& core);

// How long the library's expiry notice comes before the access token runs out.
inline constexpr std::chrono::minutes kExpiryNotice{10};
// The waits before the first retry of a failed refresh of a live session, and the longest one;
// each retry waits twice as long as the one before, or as long as the service asked.
inline constexpr std::chrono::seconds kFirstRefreshRetry{5};
inline constexpr std::chrono::seconds kLongestRefreshRetry{60};

// What a token request is for. A refused grant always ends the session; any other failure ends
// a sign-in or a resume, while a live session goes on with its access token and the refresh is
// tried again.
enum class TokenRequest { CodeExchange, Resume, LiveSession };

void refresh_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                                std::string& refresh_token, TokenRequest request);
// `expires_in` is the access token's lifetime in seconds (0 or less when unknown).
void update_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                               TokenRequest request, const velmorapp::ClientResult& result,
                               std::string& access_token, std::string& refresh_token,
                               std::int32_t expires_in);
// Tries a failed refresh of the live session again once its wait is over, and gives the session
// up once its access token has run out. Run by the worker after each batch of callbacks.
void follow_live_refresh(const std::shared_ptr<BridgeCore>& core);

}  // namespace bridge
