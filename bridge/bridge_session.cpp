#include "bridge/bridge_session.h"

#include <utility>

#include "bridge/bridge_cache.h"

namespace bridge {
namespace {

constexpr std::string_view kDeniedDetail = "Discord authorization was denied or cancelled";
constexpr std::string_view kExchangeFailedDetail = "Discord OAuth token exchange failed";
constexpr std::string_view kRejectedDetail = "Discord rejected the OAuth token";

void sign_in_required(BridgeCore& core, std::string_view reason) {
  std::string text = "{\"reason\":\"";
  text += reason;
  text += "\"}";
  deliver(core, PARVELA_DISCORD_BRIDGE_EVENT_AUTH_REQUIRED, text);
}

// Only the token service's definite refusal of the grant ends the session; anything else (no
// answer, a server error, a rate limit) may pass, so the saved refresh token must survive it.
bool grant_refused(const velmorapp::ClientResult& result) {
  const std::int32_t status = result.Status();
  return status == 400 || status == 401;
}

std::string transient_failure_detail(const velmorapp::ClientResult& result) {
  std::string detail = "Discord OAuth token request failed";
  if (const std::int32_t status = result.Status(); status != 0)
    detail += " with HTTP status " + std::to_string(status);
  if (std::string error = result.Error(); !error.empty()) detail += ": " + error;
  return detail;
}

velmorapp::Client::TokenExchangeCallback token_completion(std::weak_ptr<BridgeCore> weak,
                                                          std::uint64_t generation) {
  return [weak = std::move(weak), generation](
             velmorapp::ClientResult result, std::string access, std::string refresh,
             velmorapp::AuthorizationTokenType, std::int32_t, std::string) {
    auto core = weak.lock();
    if (!core) {
      secrets::wipe(access);
      secrets::wipe(refresh);
      return;
    }
    update_tokens_and_connect(core, generation, result, access, refresh);
  };
}

}  // namespace

std::uint64_t begin_generation(BridgeCore& core) {
  std::lock_guard lock(core.token_mutex);
  return ++core.generation;
}

void run_sign_in(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation) {
  if (!core->current(generation) || !core->client) return;
  set_state(*core, BridgeState::Authorizing);
  auto verifier = std::make_shared<velmorapp::AuthorizationCodeVerifier>(
      core->client->CreateAuthorizationCodeVerifier());
  velmorapp::AuthorizationArgs args;
  args.SetClientId(core->application_id);
  args.SetScopes(velmorapp::Client::GetDefaultCommunicationScopes());
  args.SetCodeChallenge(verifier->Challenge());

  std::weak_ptr<BridgeCore> weak = core;
  core->client->Authorize(
      args, [weak, generation, verifier](velmorapp::ClientResult result, std::string code,
                                         std::string redirect_uri) {
        auto core = weak.lock();
        if (!core || !core->current(generation) || !core->client) {
          secrets::wipe(code);
          return;
        }
        if (!result.Successful()) {
          set_state(*core, BridgeState::Disconnected, kDeniedDetail);
          sign_in_required(*core, "authorizationDenied");
          return;
        }
        std::string code_verifier = verifier->Verifier();
        core->client->GetToken(core->application_id, code, code_verifier, redirect_uri,
                               token_completion(weak, generation));
        secrets::wipe(code);
        secrets::wipe(code_verifier);
      });
}

void run_resume(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                std::string& refresh_token) {
  if (!core->current(generation) || !core->client) {
    secrets::wipe(refresh_token);
    return;
  }
  set_state(*core, BridgeState::Refreshing);
  refresh_tokens_and_connect(core, generation, refresh_token);
}

void refresh_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                                std::string& refresh_token) {
  core->client->RefreshToken(core->application_id, refresh_token,
                             token_completion(core, generation));
  secrets::wipe(refresh_token);
}

void update_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                               const velmorapp::ClientResult& result, std::string& access_token,
                               std::string& refresh_token) {
  if (!core->current(generation) || !core->client) {
    secrets::wipe(access_token);
    secrets::wipe(refresh_token);
    return;
  }
  if (!result.Successful()) {
    secrets::wipe(access_token);
    secrets::wipe(refresh_token);
    if (grant_refused(result)) {
      set_state(*core, BridgeState::Error, kExchangeFailedDetail);
      sign_in_required(*core, "tokenExchangeFailed");
    } else {
      set_state(*core, BridgeState::Error, transient_failure_detail(result));
    }
    return;
  }
  {
    std::lock_guard lock(core->token_mutex);
    // A disconnect bumps the generation under this lock: checked here, no signed-out session
    // can be stored again.
    if (core->generation.load() != generation) {
      secrets::wipe(access_token);
      secrets::wipe(refresh_token);
      return;
    }
    secrets::wipe(core->access_token);
    secrets::wipe(core->refresh_token);
    core->access_token = access_token;
    core->refresh_token = refresh_token;
  }
  std::weak_ptr<BridgeCore> weak = core;
  core->client->UpdateToken(velmorapp::AuthorizationTokenType::Bearer, access_token,
                            [weak, generation](velmorapp::ClientResult update) {
                              auto core = weak.lock();
                              if (!core || !core->current(generation) || !core->client) return;
                              if (!update.Successful()) {
                                set_state(*core, BridgeState::Error, kRejectedDetail);
                                sign_in_required(*core, "tokenRejected");
                                return;
                              }
                              // A new token for the same user leaves the library Ready and it
                              // reports nothing more.
                              if (core->library_status.load() ==
                                  static_cast<std::int32_t>(velmorapp::Client::Status::Ready)) {
                                set_state(*core, BridgeState::Connected);
                                refresh_cache(*core);
                                return;
                              }
                              core->client->Connect();
                            });
  secrets::wipe(access_token);
  secrets::wipe(refresh_token);
}

void on_token_expiring(const std::shared_ptr<BridgeCore>& core) {
  std::string refresh_token;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(core->token_mutex);
    refresh_token = core->refresh_token;
    generation = core->generation.load();
  }
  if (refresh_token.empty()) {
    sign_in_required(*core, "sessionExpired");
    return;
  }
  set_state(*core, BridgeState::Refreshing);
  refresh_tokens_and_connect(core, generation, refresh_token);
}

void run_disconnect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                    std::string& access_token) {
  if (!core->client) {
    secrets::wipe(access_token);
    return;
  }
  bool signing_in = false;
  {
    std::lock_guard lock(core->cache_mutex);
    signing_in = core->state == BridgeState::Authorizing;
  }
  // Left alone, the library's redirect receiver would still take the cancelled tab's code and
  // send the browser to Discord's "authorized" page, while the code goes nowhere.
  if (signing_in) core->client->AbortAuthorize();
  if (!access_token.empty()) {
    std::weak_ptr<BridgeCore> weak = core;
    core->client->RevokeToken(core->application_id, access_token,
                              [weak, generation](velmorapp::ClientResult) {
                                auto core = weak.lock();
                                // A sign-in begun since owns the connection now.
                                if (!core || !core->current(generation) || !core->client) return;
                                core->client->Disconnect();
                              });
    secrets::wipe(access_token);
  } else {
    core->client->Disconnect();
  }
  set_state(*core, BridgeState::Disconnected);
}

}  // namespace bridge
