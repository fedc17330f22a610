// Signing in to Discord, resuming a saved session, following token expiry and signing out. Each
// piece of sign-in work carries the generation it started under (BridgeCore::generation); once
// a disconnect, sign-in or resume has begun since, its completions change nothing and store no
// token. Everything here runs on the bridge worker.
#pragma once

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
// revoked, then wiped.
void run_disconnect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                    std::string& access_token);
// The library's notice that the access token is about to expire.
void on_token_expiring(const std::shared_ptr<BridgeCore>& core);

void refresh_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                                std::string& refresh_token);
void update_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                               const velmorapp::ClientResult& result, std::string& access_token,
                               std::string& refresh_token);

}  // namespace bridge
