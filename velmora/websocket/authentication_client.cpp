/*
 * Drives a sign-in from its start to one callback, exchanges, revokes and inspects tokens over
 * HTTP, and announces a token's expiry. Authorize stores the callback and marks the flow Started;
 * the road taken marks it Waiting, and Finish takes the callback out when the flow ends. RPC
 * continuations check authorizeState_ and redirects check currentState_, so leftovers of an ended
 * flow are dropped. These members have no lock and rely on running on the loop thread. The token
 * calls keep no flow state: each hands a request to http_ and does its wiping and reporting in the
 * completion.
 */
#include "websocket/authentication_client.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <exception>
#include <map>
#include <utility>

#include "common/process_utils.h"
#include "common/string_utils.h"
#include "common/uv/threaded_event_loop.h"
#include "websocket/api_client.h"
#include "websocket/auth/token_reply.h"
#include "websocket/http_request.h"
#include "websocket/http_response.h"
#include "websocket/json_utils.h"
#include "websocket/rpc/rpc_manager.h"
#include "websocket/sdk_logger.h"
#include "websocket/websocket_client_websocketpp.h"

namespace discord {
namespace {

// A reply with this code does not end the desktop flow: the callback stays held and the state
// stays Waiting.
constexpr int32_t kRpcErrorStillWaiting = 4002;
constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// freed. The cast lets it overwrite buffers that callers can reach only through const accessors.
void Cleanse(const void* data, size_t size) {
  if (size > 0) {
    OPENSSL_cleanse(const_cast<void*>(data), size);
  }
}

void Wipe(std::string& text) {
  // The bytes go first: after clear() the size is 0 and Cleanse would touch nothing.
  Cleanse(text.data(), text.size());
  text.clear();
}

// A sent request still holds the form (codes, tokens) and the authorization value; the HTTP
// layer frees it without wiping, so the completion wipes it first.
void WipeRequestSecrets(const http::HttpRequestBase& request) {
  Cleanse(request.Body().data(), request.Body().size());
  Cleanse(request.Token().data(), request.Token().size());
  const auto authorization = request.Headers().find("Authorization");
  if (authorization != request.Headers().end()) {
    Cleanse(authorization->second.data(), authorization->second.size());
  }
}

// The reply's body and the token texts of its parsed form.
void WipeReplySecrets(http::HttpResponse& response) {
  const Json::Value& json = response.GetJson();
  for (const char* key : {"access_token", "refresh_token"}) {
    const Json::Value& member = JsonMember(json, key);
    const char* begin = nullptr;
    const char* end = nullptr;
    // getString yields pointers into the value's own storage, so the token is overwritten in
    // place; asString would give a copy and leave the original as it was.
    if (member.isString() && member.getString(&begin, &end)) {
      Cleanse(begin, static_cast<size_t>(end - begin));
    }
  }
  std::vector<uint8_t>& body = response.TakeBuffer();
  Cleanse(body.data(), body.size());
}

bool Failed(const http::HttpResponse& response) {
  return !response.Error().empty() || !IsSuccessfulStatusCode(response.Status());
}

// Takes the form by reference so that the caller's own string is emptied too. The two empty
// strings leave the request without an authorization value; the client is identified by what the
// form holds.
std::unique_ptr<http::HttpRequest> FormRequest(const std::string& url, std::string& form,
                                               http::HttpCompletion completion) {
  HeaderMap headers;
  headers["Content-Type"] = kFormContentType;
  auto request =
      http::HttpRequest::Create("POST", url, std::move(headers), "", "", std::move(completion));
  request->SetBody(form);
  Wipe(form);
  return request;
}

// Builds the arguments of "AUTHORIZE". Client 1234 with pid 4321 gives "client_id": "1234" as text
// but "pid": 4321 as a number. Optional members are left out when unset, and customSchemeParam is
// not passed on.
Json::Value DesktopAuthorizeArgs(const auth::AuthorizationArgs& args, int32_t pid) {
  Json::Value out(Json::objectValue);
  out["client_id"] = std::to_string(args.clientId);
  // A pid of 0 is sent as -2; other values go through an unsigned cast.
  out["pid"] = pid != 0 ? Json::Value(static_cast<Json::UInt>(pid)) : Json::Value(-2);
  out["scope"] = args.scopes;
  out["response_type"] = "code";
  if (args.nonce) {
    out["nonce"] = *args.nonce;
  }
  if (args.codeChallenge) {
    out["code_challenge"] = args.codeChallenge->challenge;
    out["code_method"] = args.codeChallenge->method == 0 ? "S256" : "";
  }
  if (args.integrationType) {
    const uint8_t type = *args.integrationType;
    out["integration_type"] = type == 0 ? "0" : type == 1 ? "1" : "";
  }
  return out;
}

}  // namespace

std::shared_ptr<AuthenticationClient> AuthenticationClient::Create(
    std::shared_ptr<WebSocketClient> http, std::shared_ptr<uv::ThreadedEventLoop> loop,
    std::string apiBase, std::string webBase) {
  // The constructor is private, which rules out make_shared. Ownership by a shared_ptr is
  // required, because the replies reach this object through weak_from_this().
  return std::shared_ptr<AuthenticationClient>(new AuthenticationClient(
      std::move(http), std::move(loop), std::move(apiBase), std::move(webBase)));
}

AuthenticationClient::AuthenticationClient(std::shared_ptr<WebSocketClient> http,
                                           std::shared_ptr<uv::ThreadedEventLoop> loop,
                                           std::string apiBase, std::string webBase)
    : http_(std::move(http)),
      loop_(std::move(loop)),
      apiBase_(std::move(apiBase)),
      webBase_(std::move(webBase)),
      loopClock_(CreateUvLoopClock(loop_->Loop())) {}

// The receiver's handler and the timer's callback hold a plain this, unlike the weak references of
// the replies, so both are released while the members they use still exist.
AuthenticationClient::~AuthenticationClient() {
  server_.reset();
  expiryTimer_.reset();
  Wipe(currentState_);
}

void AuthenticationClient::SetRpcManager(std::shared_ptr<rpc::Manager> rpc) {
  rpc_ = std::move(rpc);
}

// Authorization.

void AuthenticationClient::Authorize(auth::AuthorizationArgs args, int32_t pid,
                                     AuthorizeCallback callback) {
  loop_->PerformBlocking(
      [&] {
        // Set before the launch, since the continuation in LaunchRPCAuthInternal goes on only from
        // Started.
        authorizeState_.exchange(AuthorizeState::Started);
        // The former callback lives until the end of this task, so whatever it captured is
        // destroyed on the loop thread after the new one is in place.
        AuthorizeCallback former = std::exchange(authorizeCallback_, std::move(callback));
        LaunchRPCAuthInternal(args, pid);
      },
      "Authorize");
}

void AuthenticationClient::LaunchRPCAuthInternal(const auth::AuthorizationArgs& args, int32_t pid) {
  // Without an RPC manager there is no desktop road to try.
  if (!rpc_) {
    StartBrowserRoad(args);
    return;
  }
  rpc_->SetClientId(args.clientId);
  // The arguments are captured by copy because the link may become ready, or fail, long after
  // Authorize has returned and its parameter is gone.
  rpc_->PerformAfterReady([weak = weak_from_this(), args, pid](rpc::Response ready) mutable {
    const std::shared_ptr<AuthenticationClient> self = weak.lock();
    // AbortAuthorize sets Idle, so a flow aborted while the link was still connecting opens
    // neither road.
    if (!self || self->authorizeState_.load() != AuthorizeState::Started) {
      return;
    }
    if (ready.successful) {
      self->StartDesktopRoad(args, pid);
      return;
    }
    self->StartBrowserRoad(std::move(args));
  });
}

void AuthenticationClient::StartBrowserRoad(auth::AuthorizationArgs args) {
  // Kept in a member because OnWebServerStarted builds the page's query from it.
  browserArgs_ = std::move(args);
  // A receiver left listening by an earlier flow is reused: its port stays the same, while
  // OnWebServerStarted makes a new query and redirect URI.
  if (server_ && server_->Listening()) {
    OnWebServerStarted();
  } else {
    // Also after a listen that failed: every browser flow tries again.
    StartWebServerInternal();
  }
}

void AuthenticationClient::StartDesktopRoad(const auth::AuthorizationArgs& args, int32_t pid) {
  // The RPC link speaks only to a desktop app running under our own user id (the connection
  // checks its peer's credentials), so the reply's code comes from a peer we trust.
  rpc_->Request("AUTHORIZE", DesktopAuthorizeArgs(args, pid), std::nullopt,
                [weak = weak_from_this()](rpc::Response reply) {
                  const std::shared_ptr<AuthenticationClient> self = weak.lock();
                  // After an abort the state is Idle, so a late approval is dropped here instead
                  // of reaching a callback.
                  if (!self || self->authorizeState_.load() != AuthorizeState::Waiting) {
                    return;
                  }
                  if (reply.successful) {
                    const Json::Value& member = JsonMember(reply.data, "code");
                    std::string code = member.isString() ? member.asString() : std::string();
                    self->Finish(SuccessfulResult(), std::move(code), kDefaultRedirectUri);
                  } else if (reply.errorCode == kRpcErrorStillWaiting) {
                    // Leaves before the state is set to Idle, so the flow can still be aborted and
                    // its callback is still held.
                    return;
                  } else {
                    self->Finish(rpc::ClientResultFromRPCResponse(reply), "", kDefaultRedirectUri);
                  }
                  self->authorizeState_.exchange(AuthorizeState::Idle);
                });
  authorizeState_.exchange(AuthorizeState::Waiting);
}

// Replaces any receiver with a new one and tries to listen. Success and failure both go on to
// OnWebServerStarted, which tells them apart by the sign of port_.
void AuthenticationClient::StartWebServerInternal() {
  StopWebServerInternal();
  server_ = std::make_unique<auth::LoopbackRedirectServer>(
      loop_->Loop(), [this](const auth::RedirectQuery& query) { return OnRedirect(query); });
  port_ = listen_ ? listen_(*server_) : server_->Listen();
  if (port_ >= 0) {
    DISCORD_LOG(Info, "[AUTH] Launched web server on port: ", port_);
  } else {
    DISCORD_LOG(Error, "[AUTH] Error launching web server");
  }
  OnWebServerStarted();
}

void AuthenticationClient::OnWebServerStarted() {
  // No page is opened without a port. StopWebServerInternal does nothing for a receiver that is
  // not listening, so the reset is what makes the next flow build a new one.
  if (port_ < 0) {
    Finish(FailedResult(ErrorType::NetworkError, "unable to acquire open port for callback"), "",
           kDefaultRedirectUri);
    authorizeState_.exchange(AuthorizeState::Idle);
    StopWebServerInternal();
    server_.reset();
    return;
  }
  // GenerateQueryArgs also leaves the new flow's state in currentState_, the value that OnRedirect
  // compares. From here on a redirect with the previous flow's state no longer matches.
  std::map<std::string, std::string> params = auth::GenerateQueryArgs(browserArgs_, currentState_);
  redirectUri_ = kDynamicRedirectUriPrefix + std::to_string(port_) + "/callback";
  params["redirect_uri"] = redirectUri_;
  const std::string url = webBase_ + kWebOAuth2AuthorizeUrl + "?" + util::ToQueryParams(params);
  DISCORD_LOG(Info, "[AUTH] Launching web browser with url: ", url);
  // The launch result is logged and does not end the flow, which goes to Waiting either way.
  const int launched = util::SystemOpen(url);
  DISCORD_LOG(Info, "[AUTH] Browser launch result: ", launched);
  authorizeState_.exchange(AuthorizeState::Waiting);
}

std::string AuthenticationClient::OnRedirect(const auth::RedirectQuery& query) {
  // The check for an empty state matters once a flow has ended: currentState_ is then "" and would
  // equal the state of a query that carries none.
  const bool stateMatches = !currentState_.empty() && query.state == currentState_;
  if (!stateMatches) {
    // Not the redirect of the flow we started (a stale flow, or another local process): the
    // real redirect may still come.
    DISCORD_LOG(Warning, "[AUTH] Ignoring a redirect with an invalid state");
    return kAuthorizeFailureUrl;
  }
  StopWebServerInternal();
  // The URI is taken out and the state wiped before Finish, so a second copy of the same redirect
  // cannot match.
  std::string redirectUri = std::exchange(redirectUri_, std::string());
  Wipe(currentState_);
  const bool denied = !query.error.empty();
  if (denied) {
    Finish(FailedResult(ErrorType::AuthorizationFailed, query.error), query.code,
           std::move(redirectUri));
  } else {
    Finish(SuccessfulResult(), query.code, std::move(redirectUri));
  }
  authorizeState_.exchange(AuthorizeState::Idle);
  return denied ? kAuthorizeFailureUrl : kAuthorizeSuccessUrl;
}

// Closes the receiver and gives up server_, so the next browser flow starts a new one. Calling it
// with no receiver, or with one that is not listening, changes nothing.
void AuthenticationClient::StopWebServerInternal() {
  if (!server_ || !server_->Listening()) {
    return;
  }
  server_->Stop();
  // The request being answered still needs the server: it goes in a later task.
  std::shared_ptr<auth::LoopbackRedirectServer> stopped(server_.release());
  // The task's body is empty on purpose: its captured pointer is what keeps the receiver alive
  // until then.
  loop_->PerformAsync([stopped] {}, "StopWebServerInternal");
}

void AuthenticationClient::AbortAuthorize() {
  loop_->PerformBlocking([this] { AbortAuthorizeInternal(); }, "AbortAuthorize");
}

// Also valid when no flow runs: Finish then finds no callback and calls nothing. On the desktop
// road no message is sent to the app; the Idle state makes its later reply count for nothing.
void AuthenticationClient::AbortAuthorizeInternal() {
  StopWebServerInternal();
  Finish(FailedResult(ErrorType::Aborted, "authorize aborted"), "", kDefaultRedirectUri);
  authorizeState_.exchange(AuthorizeState::Idle);
  redirectUri_.clear();
}

void AuthenticationClient::Finish(const ClientResult& result, std::string code,
                                  std::string redirectUri) {
  // Taken out before the call, so the member is already empty while the callback runs and a second
  // Finish reports nothing.
  AuthorizeCallback callback = std::exchange(authorizeCallback_, AuthorizeCallback());
  if (callback) {
    callback(result, std::move(code), std::move(redirectUri));
  } else {
    Wipe(code);
  }
}

// The desktop app asking for an authorization.

void AuthenticationClient::SetAuthorizeRequestCallback(std::function<void()> callback) {
  loop_->PerformBlocking([&] {
    const bool had = static_cast<bool>(authorizeRequestCallback_);
    std::function<void()> former = std::exchange(authorizeRequestCallback_, std::move(callback));
    // Only a change between none and some sends a command. Swapping one callback for another needs
    // no traffic, because the subscription looks up authorizeRequestCallback_ at each event.
    UpdateAuthorizeRequestSubscription(had, static_cast<bool>(authorizeRequestCallback_));
  });
}

void AuthenticationClient::RemoveAuthorizeRequestCallback() {
  SetAuthorizeRequestCallback(nullptr);
}

// Makes up for a callback set while the link was not ready, when no subscription could be sent.
// Passing false for had treats the link as not subscribed yet.
void AuthenticationClient::OnRpcReady() {
  if (authorizeRequestCallback_) {
    UpdateAuthorizeRequestSubscription(false, true);
  }
}

void AuthenticationClient::UpdateAuthorizeRequestSubscription(bool had, bool has) {
  if (!rpc_ || rpc_->GetStatus() != rpc::Manager::Status::Ready) {
    return;
  }
  if (!had && has) {
    rpc_->Subscribe("AUTHORIZE_REQUEST", [weak = weak_from_this()](rpc::Response) {
      const std::shared_ptr<AuthenticationClient> self = weak.lock();
      if (self && self->authorizeRequestCallback_) {
        self->authorizeRequestCallback_();
      }
    });
  } else if (had && !has) {
    rpc_->Unsubscribe("AUTHORIZE_REQUEST");
  }
}

// Token calls.

void AuthenticationClient::GetToken(std::string form, TokenCallback callback) {
  // Order matters in this completion: ReadTokenReply must have copied the tokens out before
  // WipeReplySecrets overwrites the body they came from. If the client is gone, the reply is wiped
  // unread and the callback is not called.
  auto completion = [weak = weak_from_this(), callback = std::move(callback)](
                        const http::HttpRequestBase& request, http::HttpResponse response) {
    WipeRequestSecrets(request);
    const std::shared_ptr<AuthenticationClient> self = weak.lock();
    if (!self) {
      WipeReplySecrets(response);
      return;
    }
    HandleApiResponse(request, response);
    auth::TokenExchange exchange = auth::ReadTokenReply(response);
    WipeReplySecrets(response);
    callback(exchange.result, std::move(exchange.accessToken), std::move(exchange.refreshToken),
             exchange.tokenType, exchange.expiresIn, std::move(exchange.scopes));
  };
  http_->ExecuteHttpRequestImpl(
      FormRequest(apiBase_ + "/oauth2/token", form, std::move(completion)));
}

void AuthenticationClient::RevokeToken(uint64_t clientId, std::string token,
                                       RevokeCallback callback) {
  // For client 99 and token "tok en" the form is "client_id=99&token=tok%20en". It holds its own
  // copy of the token, so the argument is wiped at once and FormRequest wipes the form.
  std::string form = auth::RevokeForm(clientId, token);
  Wipe(token);
  auto completion = [callback = std::move(callback)](const http::HttpRequestBase& request,
                                                     http::HttpResponse response) {
    WipeRequestSecrets(request);
    HandleApiResponse(request, response);
    if (callback) {
      callback(response.GetApiResult());
    }
  };
  http_->ExecuteHttpRequestImpl(
      FormRequest(apiBase_ + "/oauth2/token/revoke", form, std::move(completion)));
}

void AuthenticationClient::GetTokenInfo(std::string token, TokenInfoCallback callback) {
  // Answered on the spot: the callback runs before GetTokenInfo returns, and no request is made.
  if (token.empty()) {
    callback(0, "");
    return;
  }
  std::string authorization =
      MaybePrefixTokenWithType(auth::AuthorizationTokenType::Bearer, std::move(token));
  auto completion = [weak = weak_from_this(), callback = std::move(callback)](
                        const http::HttpRequestBase& request, http::HttpResponse response) {
    WipeRequestSecrets(request);
    const std::shared_ptr<AuthenticationClient> self = weak.lock();
    if (!self) {
      return;
    }
    HandleApiResponse(request, response);
    if (!Failed(response)) {
      DISCORD_LOG(Info, "[AUTH] Current token expires at: ",
                  JsonAsText(JsonMember(response.GetJson(), "expires")).value_or(""));
    }
    // The reply gives a point in time, which is turned into seconds left from now: "expires" at
    // 01:00:00 read at 00:00:00 gives 3600. A refused request gives 0 and no scopes.
    const auth::TokenInfo info = auth::ReadTokenInfo(
        response, self->clock_ ? self->clock_() : std::chrono::system_clock::now());
    callback(info.expiresIn, info.scopes);
  };
  http_->ExecuteHttpRequestImpl(http::HttpRequest::Create(
      "GET", apiBase_ + "/oauth2/@me", HeaderMap(), authorization, "", std::move(completion)));
  Wipe(authorization);
}

// Expiry.

void AuthenticationClient::SetCurrentTokenExpirationCallback(std::function<void()> callback) {
  std::function<void()> former = std::exchange(expirationCallback_, std::move(callback));
}

uint64_t AuthenticationClient::ExpiryDelayMilliseconds(int32_t seconds) {
  // Widened before the multiplication: 3000000 s is 3000000000 ms, more than 32 bits signed can
  // hold. 3600 s gives 3000000 ms, 601 s gives 1000, and 600 s or less gives 0.
  const int64_t delay = static_cast<int64_t>(seconds) * 1000 - kExpiryLeadMilliseconds;
  return delay > 0 ? static_cast<uint64_t>(delay) : 0;
}

void AuthenticationClient::SetCurrentTokenExpiresIn(int32_t seconds) {
  StopExpiryTimer();
  if (seconds <= 0) {
    return;
  }
  uint64_t delay = ExpiryDelayMilliseconds(seconds);
  const uint64_t now = loopClock_->Now();
  expiryTimerHeldBack_ = false;
  // Example: a notice came just now, the spacing is 30000 and the new token has 300 s. Its own
  // delay is 0, so the timer is set to 30000 instead. Without an earlier notice nothing is held
  // back. The subtraction below cannot wrap, since the test has shown the sum to lie after now.
  if (lastExpiryNotice_ && now + delay < *lastExpiryNotice_ + expiryNoticeSpacing_) {
    delay = *lastExpiryNotice_ + expiryNoticeSpacing_ - now;
    expiryTimerHeldBack_ = true;
    DISCORD_LOG(Info, "[AUTH] The token expires soon again; holding the next notice back");
  } else {
    // This token's notice falls late enough by itself, so the next short-lived one starts again
    // from the floor.
    expiryNoticeSpacing_ = kExpiryNoticeFloorMilliseconds;
  }
  DISCORD_LOG(Info, "[AUTH] Starting token expiration timer: ", delay, "ms");
  expiryTimer_ = loopClock_->CreateTimer();
  expiryDue_ = now + delay;
  expiryTimer_->Start([this] { OnExpiryTimer(); }, delay, 0);
}

void AuthenticationClient::OnExpiryTimer() {
  DISCORD_LOG(Info, "[AUTH] Token is expiring soon");
  // Recorded before the callback runs, because a timer armed from there is measured against this
  // notice.
  lastExpiryNotice_ = loopClock_->Now();
  if (expiryTimerHeldBack_) {
    // The spacing grows only after a notice that was itself held back: 30000, 60000, 120000,
    // 240000, 480000, then 600000 in place of 960000.
    expiryNoticeSpacing_ = std::min(expiryNoticeSpacing_ * 2, kExpiryNoticeCeilingMilliseconds);
  }
  // Released before the callback, which may arm a timer for the next token.
  StopExpiryTimer();
  // Called by the loop's timer: nothing may leave this function by an exception.
  try {
    if (expirationCallback_) {
      expirationCallback_();
    }
  } catch (const std::exception& e) {
    DISCORD_LOG(Error, "[AUTH] Token expiration callback failed: ", e.what());
  }
}

void AuthenticationClient::StopExpiryTimer() {
  if (!expiryTimer_) {
    return;
  }
  DISCORD_LOG(Info, "[AUTH] Stopping token expiration timer");
  expiryTimer_.reset();
}

std::optional<uint64_t> AuthenticationClient::ExpiryTimerDueIn() const {
  if (!expiryTimer_) {
    return std::nullopt;
  }
  const uint64_t now = loopClock_->Now();
  // A timer that is due but has not run yet gives 0; the comparison keeps the unsigned subtraction
  // from wrapping.
  return expiryDue_ > now ? expiryDue_ - now : 0;
}

}  // namespace discord
