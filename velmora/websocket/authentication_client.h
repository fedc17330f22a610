// The sign-in component of the client: authorization through the Discord desktop app or the
// browser, the token calls and the timer that announces a token's expiry.
//
// One authorization takes the desktop road when the app answers on the RPC link (command
// "AUTHORIZE") and the browser road otherwise: a loopback receiver on 127.0.0.1 at a port the
// system picks, and the authorize page opened with the desktop's default handler. Either road
// ends in one call of the authorize callback with a result, the code and the redirect URI that
// the token exchange must repeat. Only a redirect carrying the state of the latest browser flow
// ends it; any other "/callback" request gets the failure page and the flow keeps waiting, so
// no local process can cancel a sign-in. Nothing has a time limit: a flow ends by a reply, a
// redirect, a failed listen or AbortAuthorize.
//
// The expiry timer fires ten minutes before a Bearer token expires, at once for a token that has
// less left. Its notices are spaced all the same: while each new token says it is about to
// expire, the next notice waits at least 30 s after the last one, then twice as long each time,
// up to ten minutes, so a service that keeps handing out short-lived tokens never drives the
// caller's refreshes in a loop. A token that lives long enough clears the back-off.
//
// Threads: Authorize, AbortAuthorize and the two authorize-request setters block their caller
// until the loop has run them and must not be called on the loop thread. Everything else runs
// on the loop thread, and so do all callbacks. Replies hold weak references: once this object is
// gone they do nothing (a revocation's callback is still called). Tokens handed in are wiped
// from the request bodies and the held copies once they are sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/client_result.h"
#include "websocket/auth/authorization_args.h"
#include "websocket/auth/authorization_token.h"
#include "websocket/auth/loopback_redirect_server.h"
#include "websocket/loop_clock.h"

namespace discord {

class WebSocketClient;
namespace http {
class HttpResponse;
}
namespace rpc {
class Manager;
}
namespace uv {
class ThreadedEventLoop;
}

class AuthenticationClient : public std::enable_shared_from_this<AuthenticationClient> {
 public:
  static constexpr const char* kDefaultRedirectUri = "http://127.0.0.1/callback";
  static constexpr const char* kDynamicRedirectUriPrefix = "http://127.0.0.1:";
  static constexpr const char* kWebOAuth2AuthorizeUrl = "/oauth2/authorize";
  static constexpr const char* kAuthorizeSuccessUrl = "https://discord.com/oauth2/authorized";
  static constexpr const char* kAuthorizeFailureUrl = "https://discord.com/oauth2/error";
  // The expiry timer fires this long before the token expires.
  static constexpr int64_t kExpiryLeadMilliseconds = 600000;
  // The least time between two expiry notices, and the most that the back-off waits.
  static constexpr uint64_t kExpiryNoticeFloorMilliseconds = 30000;
  static constexpr uint64_t kExpiryNoticeCeilingMilliseconds = 600000;

  enum class AuthorizeState : int32_t { Idle = 0, Started = 1, Waiting = 2 };

  using AuthorizeCallback =
      std::function<void(ClientResult result, std::string code, std::string redirectUri)>;
  using TokenCallback = std::function<void(
      ClientResult result, std::string accessToken, std::string refreshToken,
      auth::AuthorizationTokenType tokenType, int32_t expiresIn, std::string scopes)>;
  using RevokeCallback = std::function<void(ClientResult result)>;
  using TokenInfoCallback = std::function<void(int32_t seconds, std::string scopes)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static std::shared_ptr<AuthenticationClient> Create(std::shared_ptr<WebSocketClient> http,
                                                      std::shared_ptr<uv::ThreadedEventLoop> loop,
                                                      std::string apiBase, std::string webBase);
  ~AuthenticationClient();
  AuthenticationClient(const AuthenticationClient&) = delete;
  AuthenticationClient& operator=(const AuthenticationClient&) = delete;

  // Loop thread, once, before the first authorization.
  void SetRpcManager(std::shared_ptr<rpc::Manager> rpc);
  // Loop thread: each time the desktop-app link becomes ready.
  void OnRpcReady();

  // Starts a flow; a callback still held from an earlier one is dropped uncalled.
  void Authorize(auth::AuthorizationArgs args, int32_t pid, AuthorizeCallback callback);
  void AbortAuthorize();
  void SetAuthorizeRequestCallback(std::function<void()> callback);
  void RemoveAuthorizeRequestCallback();

  // POST "/oauth2/token" with an encoded form; the form text is wiped once sent.
  void GetToken(std::string form, TokenCallback callback);
  void RevokeToken(uint64_t clientId, std::string token, RevokeCallback callback);
  void GetTokenInfo(std::string token, TokenInfoCallback callback);

  void SetCurrentTokenExpirationCallback(std::function<void()> callback);
  // Re-arms (positive seconds) or stops the expiry timer; the notices are spaced (see above).
  void SetCurrentTokenExpiresIn(int32_t seconds);
  // The timer's delay for a token with `seconds` left: ten minutes early, never negative,
  // computed without overflow for any 32-bit count.
  static uint64_t ExpiryDelayMilliseconds(int32_t seconds);

  // Loop thread; for tests and diagnostics.
  AuthorizeState GetAuthorizeState() const { return authorizeState_.load(); }
  int Port() const { return port_; }
  std::optional<uint64_t> ExpiryTimerDueIn() const;
  // How the receiver starts listening (the port, or -1), and the clock that token information
  // is measured against.
  using ListenFunction = std::function<int(auth::LoopbackRedirectServer& server)>;
  void SetListenForTesting(ListenFunction listen) { listen_ = std::move(listen); }
  void SetClockForTesting(Clock clock) { clock_ = std::move(clock); }
  // The clock of the expiry timer; before any timer is armed.
  void SetLoopClockForTesting(std::shared_ptr<LoopClock> clock) { loopClock_ = std::move(clock); }

 private:
  AuthenticationClient(std::shared_ptr<WebSocketClient> http,
                       std::shared_ptr<uv::ThreadedEventLoop> loop, std::string apiBase,
                       std::string webBase);

  void LaunchRPCAuthInternal(const auth::AuthorizationArgs& args, int32_t pid);
  void StartDesktopRoad(const auth::AuthorizationArgs& args, int32_t pid);
  void StartBrowserRoad(auth::AuthorizationArgs args);
  void StartWebServerInternal();
  void OnWebServerStarted();
  void StopWebServerInternal();
  void AbortAuthorizeInternal();
  void UpdateAuthorizeRequestSubscription(bool had, bool has);
  // The "Location" of the answer to a GET of "/callback".
  std::string OnRedirect(const auth::RedirectQuery& query);
  // Takes the held callback out (it runs at most once) and calls it.
  void Finish(const ClientResult& result, std::string code, std::string redirectUri);
  void OnExpiryTimer();
  void StopExpiryTimer();

  std::shared_ptr<WebSocketClient> http_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  std::string apiBase_;
  std::string webBase_;
  std::string currentState_;
  std::shared_ptr<rpc::Manager> rpc_;
  std::unique_ptr<auth::LoopbackRedirectServer> server_;
  int port_ = -1;
  ListenFunction listen_;
  auth::AuthorizationArgs browserArgs_;
  std::atomic<AuthorizeState> authorizeState_{AuthorizeState::Idle};
  AuthorizeCallback authorizeCallback_;
  std::function<void()> authorizeRequestCallback_;
  std::string redirectUri_;
  std::shared_ptr<LoopClock> loopClock_;
  std::unique_ptr<LoopTimer> expiryTimer_;
  uint64_t expiryDue_ = 0;  // on loopClock_
  // Whether the running timer was held back by the spacing of notices.
  bool expiryTimerHeldBack_ = false;
  std::optional<uint64_t> lastExpiryNotice_;  // on loopClock_
  uint64_t expiryNoticeSpacing_ = kExpiryNoticeFloorMilliseconds;
  std::function<void()> expirationCallback_;
  Clock clock_;
};

}  // namespace discord
