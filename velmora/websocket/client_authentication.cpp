// discord::Client: sign-in, the token calls and token updates.
#include <openssl/crypto.h>

#include <utility>

#include "common/uv/threaded_event_loop.h"
#include "websocket/api_client.h"
#include "websocket/auth/token_reply.h"
#include "websocket/authentication_client.h"
#include "websocket/client.h"
#include "websocket/gateway_socket.h"
#include "websocket/http_response.h"
#include "websocket/json_utils.h"
#include "websocket/sdk_logger.h"
#include "websocket/state/users.h"

namespace discord {
namespace {

// Clearing a string alone leaves its characters in the buffer, and a plain memset before it may be
// optimised away; OPENSSL_cleanse is not. The overwrite comes first because it needs the size that
// clear() resets to 0.
void Wipe(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  text.clear();
}

}  // namespace

// Reads webSocketClient_, loop_ and rpcManager_ as they are at this moment, so they have to be set
// before this runs.
void Client::InitAuthentication() {
  authenticationClient_ = AuthenticationClient::Create(webSocketClient_, loop_, apiBase_, webBase_);
  authenticationClient_->SetRpcManager(rpcManager_);
}

// The copy made under the lock keeps the gateway alive for the caller even if the loop thread
// replaces gateway_ right afterwards. Null means that no gateway is set, so callers test the
// result.
std::shared_ptr<GatewaySocket> Client::GatewayIfAny() const {
  std::lock_guard<std::mutex> lock(gatewayMutex_);
  return gateway_;
}

// Authorization.

void Client::Authorize(auth::AuthorizationArgs args, AuthorizeCallback callback) {
  if (args.clientId == 0) {
    // Capturing args by reference is sound only because the call blocks until the task has run.
    loop_->PerformBlocking([&] { args.clientId = applicationId_.load(); }, "Authorize");
  }
  // The local copy holds the authentication client for the whole call, even if the member is
  // released meanwhile.
  std::shared_ptr<AuthenticationClient> authentication = authenticationClient_;
  authentication->Authorize(std::move(args), gameWindowPid_.load(), std::move(callback));
}

void Client::AbortAuthorize() { authenticationClient_->AbortAuthorize(); }

void Client::RegisterAuthorizeRequestCallback(std::function<void()> callback) {
  authenticationClient_->SetAuthorizeRequestCallback(std::move(callback));
}

void Client::RemoveAuthorizeRequestCallback() {
  authenticationClient_->RemoveAuthorizeRequestCallback();
}

// Token calls.

void Client::GetToken(uint64_t applicationId, std::string code, std::string codeVerifier,
                      std::string redirectUri, TokenCallback callback) {
  WeakPerformAsync([this, applicationId, code = std::move(code),
                    codeVerifier = std::move(codeVerifier), redirectUri = std::move(redirectUri),
                    callback = std::move(callback)]() mutable {
    const uint64_t id = applicationId != 0 ? applicationId : applicationId_.load();
    std::string form = auth::CodeExchangeForm(id, code, codeVerifier, redirectUri);
    // The form now contains both secrets, so the task's own copies are wiped at once instead of
    // lingering until the task is destroyed.
    Wipe(code);
    Wipe(codeVerifier);
    authenticationClient_->GetToken(std::move(form), std::move(callback));
  });
}

void Client::RefreshToken(uint64_t applicationId, std::string refreshToken,
                          TokenCallback callback) {
  WeakPerformAsync([this, applicationId, refreshToken = std::move(refreshToken),
                    callback = std::move(callback)]() mutable {
    const uint64_t id = applicationId != 0 ? applicationId : applicationId_.load();
    std::string form = auth::RefreshForm(id, refreshToken);
    Wipe(refreshToken);
    // A refresh goes through the same request as a code exchange; only the form differs.
    authenticationClient_->GetToken(std::move(form), std::move(callback));
  });
}

void Client::RevokeToken(uint64_t applicationId, std::string token, ResultCallback callback) {
  WeakPerformAsync(
      [this, applicationId, token = std::move(token), callback = std::move(callback)]() mutable {
        const uint64_t id = applicationId != 0 ? applicationId : applicationId_.load();
        authenticationClient_->RevokeToken(id, std::move(token), std::move(callback));
      });
}

// Token updates.

void Client::SetTokenExpirationCallback(std::function<void()> callback) {
  loop_->PerformBlocking(
      [&] { authenticationClient_->SetCurrentTokenExpirationCallback(std::move(callback)); },
      "SetTokenExpirationCallback");
}

// Runs on the loop thread and passes one prefixed token to each user of it. The HTTP client and
// the gateway may not exist yet and are then skipped; token_ is set in every case. SetToken stays
// last because it moves the string away.
void Client::UpdateTokenInternal(auth::AuthorizationTokenType type, std::string token) {
  std::string normalised = MaybePrefixTokenWithType(type, std::move(token));
  if (apiClient_) {
    apiClient_->SetAuthorization(normalised);
  }
  if (gateway_) {
    gateway_->UpdateToken(normalised);
  }
  if (type == auth::AuthorizationTokenType::Bearer) {
    // The reply may arrive after teardown, so the copied flag is checked before anything of this
    // client is touched.
    authenticationClient_->GetTokenInfo(
        normalised, [this, flag = cancellation_](int32_t seconds, std::string) {
          if (!flag.IsCancelled()) {
            authenticationClient_->SetCurrentTokenExpiresIn(seconds);
          }
        });
  }
  SetToken(std::move(normalised));
}

void Client::UpdateToken(auth::AuthorizationTokenType type, std::string token,
                         ResultCallback callback) {
  // Taken on the caller's thread, since a Connect issued right after this call can change the
  // status before the task runs. With Disconnected here and Connecting in the task, the token is
  // still installed directly; with Connecting at both points, the user is fetched first.
  const Status atCall = GetStatus();
  WeakPerformAsync([this, atCall, type, token = std::move(token),
                    callback = std::move(callback)]() mutable {
    const Status now = GetStatus();
    DISCORD_LOG(Info, "UpdateToken: Gateway status ", now);
    authenticationClient_->SetCurrentTokenExpiresIn(0);
    if (now == Status::Disconnected ||
        (atCall == Status::Disconnected && now == Status::Connecting)) {
      DISCORD_LOG(Info,
                  "UpdateToken: Gateway status Disconnected, so updating user token and waiting "
                  "for Connect call");
      UpdateTokenInternal(type, std::move(token));
      if (callback) {
        callback(SuccessfulResult());
      }
      return;
    }
    // Two strings are needed: the fetch consumes one, and its reply handler keeps the other for
    // installing.
    std::string copy = token;
    FetchCurrentUser(
        type, std::move(copy),
        [this, flag = cancellation_, type, token = std::move(token),
         callback = std::move(callback)](ClientResult, uint64_t userId, std::string) mutable {
          if (!flag.IsCancelled()) {
            DecideTokenUpdate(type, std::move(token), std::move(callback), userId);
          } else {
            Wipe(token);
          }
        });
  });
}

void Client::DecideTokenUpdate(auth::AuthorizationTokenType type, std::string token,
                               ResultCallback callback, uint64_t fetchedUserId) {
  // Read again because the status may have changed while the fetch was under way. For a client
  // Ready as user 7, a fetched 7 swaps the token in place, while 9 or 0 (unknown) leads to a
  // reconnect. Without Ready, current stays empty, so Connected or Reconnecting also reconnects,
  // even for the same user.
  const Status status = GetStatus();
  std::optional<UserHandle> current;
  if (status == Status::Ready && gateway_ && users_) {
    current = users_->GetCurrentUserV2();
  }
  if (current && fetchedUserId != 0 && current->Id() == fetchedUserId) {
    DISCORD_LOG(Info, "UpdateToken: Gateway status Ready and user matches, so only updating token");
  } else if (status == Status::Disconnected || status == Status::Connecting) {
    DISCORD_LOG(Info,
                "UpdateToken: Gateway status Disconnected/Connecting, so only updating token");
  } else {
    statusChanged_.Disconnect(pendingUpdateListenerId_);
    // The listener stays installed until a queued task removes it, and its first run moves the
    // token away. The flag makes it ignore a further Disconnected report, which would otherwise
    // install an empty token.
    auto done = std::make_shared<bool>(false);
    pendingUpdateListenerId_ = statusChanged_.Connect(
        [this, done, type, token = std::move(token), callback = std::move(callback)](
            Status changed, Error, int32_t) mutable {
          if (*done || changed != Status::Disconnected) {
            return;
          }
          *done = true;
          DISCORD_LOG(Info,
                      "UpdateToken: Gateway status now Disconnected, so updating token and "
                      "calling Connect");
          UpdateTokenInternal(type, std::move(token));
          // A listener must not leave the event while the event calls it.
          WeakPerformAsync([this] {
            statusChanged_.Disconnect(pendingUpdateListenerId_);
            pendingUpdateListenerId_ = -1;
          });
          // Comes after UpdateTokenInternal, so that the new connection identifies with the new
          // token.
          Connect();
          if (callback) {
            callback(SuccessfulResult());
          }
        });
    DISCORD_LOG(Info, "UpdateToken: Gateway status ", status, ", so disconnecting to update token");
    // Called only once the listener is in place, so the Disconnected report it waits for cannot be
    // missed.
    Disconnect();
    return;
  }
  // Both in-place cases arrive here; the reconnecting case has returned and installs its token
  // from the listener.
  UpdateTokenInternal(type, std::move(token));
  if (callback) {
    callback(SuccessfulResult());
  }
}

void Client::FetchCurrentUser(auth::AuthorizationTokenType type, std::string token,
                              FetchCurrentUserCallback callback) {
  WeakPerformAsync(
      [this, type, token = std::move(token), callback = std::move(callback)]() mutable {
        std::string authorization = MaybePrefixTokenWithType(type, std::move(token));
        // The token goes along with this one request and is not installed, so a candidate can be
        // checked while the current one stays in use. The reply handler captures nothing of the
        // client and therefore needs no cancellation flag.
        apiClient_->SendHttpRequest(
            "GET", apiBase_ + "/users/@me", Json::Value(),
            [callback = std::move(callback)](http::HttpResponse response) {
              const ClientResult result = response.GetApiResult();
              // Stays 0 when the request fails, which DecideTokenUpdate treats as an unknown user.
              uint64_t id = 0;
              std::string name;
              if (result.successful) {
                const Json::Value& json = response.GetJson();
                const Json::Value& idMember = JsonMember(json, "id");
                // Only a decimal text names a user; anything else counts as a failed fetch.
                if (idMember.isString()) {
                  id = JsonAsUInt64(idMember).value_or(0);
                }
                const Json::Value& nameMember = JsonMember(json, "username");
                name = nameMember.isString() ? nameMember.asString() : std::string();
              }
              if (callback) {
                callback(result, id, std::move(name));
              }
            },
            authorization, "");
        Wipe(authorization);
      });
}

}  // namespace discord
