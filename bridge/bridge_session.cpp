#include "bridge/bridge_session.h"

#include <algorithm>
#include <optional>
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
                                                          std::uint64_t generation,
                                                          TokenRequest request) {
  return [weak = std::move(weak), generation, request](
             velmorapp::ClientResult result, std::string access, std::string refresh,
             velmorapp::AuthorizationTokenType, std::int32_t expires_in, std::string) {
    auto core = weak.lock();
    if (!core) {
      secrets::wipe(access);
      secrets::wipe(refresh);
      return;
    }
    update_tokens_and_connect(core, generation, request, result, access, refresh, expires_in);
  };
}

bool library_ready(const BridgeCore& core) {
  return core.library_status.load() == static_cast<std::int32_t>(velmorapp::Client::Status::Ready);
}

// A refused refresh token is dead: dropped, it can neither be tried again nor be saved as the
// session.
void forget_refused_refresh_token(BridgeCore& core, std::uint64_t generation) {
  std::lock_guard lock(core.token_mutex);
  if (core.generation.load() == generation) secrets::wipe(core.refresh_token);
}

// A refresh of the live session failed without a refusal: the session goes on with its access
// token while one is left, and the refresh waits for its next try.
void retry_live_refresh(BridgeCore& core, const velmorapp::ClientResult& result) {
  BridgeCore::LiveRefresh& refresh = *core.live_refresh;
  refresh.last_failure = transient_failure_detail(result);
  const int doublings = std::min(refresh.failures++, 4);
  std::chrono::duration<double> wait = std::min<std::chrono::duration<double>>(
      kFirstRefreshRetry * (1 << doublings), kLongestRefreshRetry);
  // A rate limit's wait is kept, however long: past the token's end the refresh gives up.
  const double asked = result.RetryAfter();
  if (asked > wait.count()) wait = std::chrono::duration<double>(std::min(asked, 1e9));
  refresh.retry_at =
      core.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait);
  // Sends go on meanwhile; a library without its session shows as it is.
  if (library_ready(core)) set_state(core, BridgeState::Connected);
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
                               token_completion(weak, generation, TokenRequest::CodeExchange));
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
  refresh_tokens_and_connect(core, generation, refresh_token, TokenRequest::Resume);
}

void refresh_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                                std::string& refresh_token, TokenRequest request) {
  core->client->RefreshToken(core->application_id, refresh_token,
                             token_completion(core, generation, request));
  secrets::wipe(refresh_token);
}

void update_tokens_and_connect(const std::shared_ptr<BridgeCore>& core, std::uint64_t generation,
                               TokenRequest request, const velmorapp::ClientResult& result,
                               std::string& access_token, std::string& refresh_token,
                               std::int32_t expires_in) {
  if (!core->current(generation) || !core->client) {
    secrets::wipe(access_token);
    secrets::wipe(refresh_token);
    return;
  }
  const bool live = request == TokenRequest::LiveSession && core->live_refresh &&
                    core->live_refresh->generation == generation;
  if (!result.Successful()) {
    secrets::wipe(access_token);
    secrets::wipe(refresh_token);
    if (grant_refused(result)) {
      if (live) core->live_refresh.reset();
      if (request != TokenRequest::CodeExchange) forget_refused_refresh_token(*core, generation);
      set_state(*core, BridgeState::Error, kExchangeFailedDetail);
      sign_in_required(*core, "tokenExchangeFailed");
    } else if (live) {
      retry_live_refresh(*core, result);
    } else {
      set_state(*core, BridgeState::Error, transient_failure_detail(result));
    }
    return;
  }
  if (live) core->live_refresh.reset();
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
  if (expires_in > 0) {
    core->access_token_expires_at = core->now() + std::chrono::seconds(expires_in);
  } else {
    core->access_token_expires_at.reset();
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
                              if (library_ready(*core)) {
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
  auto runs_out = core->now() + kExpiryNotice;
  if (core->access_token_expires_at && *core->access_token_expires_at < runs_out)
    runs_out = *core->access_token_expires_at;
  core->live_refresh = BridgeCore::LiveRefresh{generation, runs_out, std::nullopt, 0, {}};
  set_state(*core, BridgeState::Refreshing);
  refresh_tokens_and_connect(core, generation, refresh_token, TokenRequest::LiveSession);
}

void follow_live_refresh(const std::shared_ptr<BridgeCore>& core) {
  if (!core->live_refresh || !core->live_refresh->retry_at) return;
  BridgeCore::LiveRefresh& refresh = *core->live_refresh;
  if (!core->current(refresh.generation) || !core->client) {
    core->live_refresh.reset();
    return;
  }
  const auto now = core->now();
  if (now >= refresh.token_runs_out) {
    // The session is over. The refresh token was never refused: the saved session stays for
    // the next sign-in to resume.
    const std::string detail = std::move(refresh.last_failure);
    core->live_refresh.reset();
    set_state(*core, BridgeState::Error, detail);
    return;
  }
  if (now < *refresh.retry_at) return;
  refresh.retry_at.reset();
  std::string refresh_token;
  {
    std::lock_guard lock(core->token_mutex);
    refresh_token = core->refresh_token;
  }
  if (refresh_token.empty()) {
    core->live_refresh.reset();
    return;
  }
  refresh_tokens_and_connect(core, refresh.generation, refresh_token, TokenRequest::LiveSession);
}

void run_disconnect(const std::shared_ptr<BridgeCore>& core, std::string& access_token) {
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
  // The revocation goes out on its own: the connection ends now, not when the token service
  // answers, so that a connect still under way cannot go on, with the next sign-in's token,
  // past a sign-out.
  if (!access_token.empty()) {
    core->client->RevokeToken(core->application_id, access_token, [](velmorapp::ClientResult) {});
    secrets::wipe(access_token);
  }
  core->client->Disconnect();
  core->live_refresh.reset();
  core->access_token_expires_at.reset();
  set_state(*core, BridgeState::Disconnected);
}

}  // namespace bridge
