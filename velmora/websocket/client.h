// The library's one client object: its loop thread "WebSocketClient", the services it builds
// there, the connection status it reports, and the callbacks the application installs.
//
// Construction starts the loop thread and waits until the services exist; destruction runs the
// clean-up on the loop (no status report follows it, queued work of this client does nothing
// any more) and then stops and joins the loop. The status is one atomic value that the caller's
// thread changes only by compare-and-exchange (Connect, Disconnect) and the loop thread by
// exchange; every report (status, error, detail) reaches the status event's listeners on the
// loop thread. Connect looks the gateway address up ("GET /gateway") and opens the gateway
// there; Ready comes at READY_SUPPLEMENTAL or RESUMED, never at READY.
//
// Blocking members (constructors, SetApplicationId, the callback setters) wait for the loop
// thread and must not be called on it; the destructor is also accepted there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/client_result.h"
#include "common/event.h"
#include "common/uv/weak_task.h"
#include "websocket/auth/authorization_args.h"
#include "websocket/auth/authorization_token.h"
#include "websocket/channel_handle.h"
#include "websocket/user_handle.h"

namespace discord {

class ApiClient;
class AuthenticationClient;
class GatewaySocket;
class WebSocketClient;
class IGatewayIdentity;
namespace state {
class Guilds;
class Messages;
class Users;
}  // namespace state
namespace rpc {
class Manager;
}
namespace uv {
class ThreadedEventLoop;
}

struct ClientCreateOptions {
  std::string webBase;
  std::string apiBase;
  int32_t experimentalAudioSystem = 0;
  bool experimentalAndroidPreventCommsForBluetooth = false;
  std::optional<uint64_t> cpuAffinityMask;
};

class Client {
 public:
  enum class Status : int32_t {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Ready = 3,
    Reconnecting = 4,
    Disconnecting = 5,
    // Defined but never entered; Connect treats it like Disconnecting.
    HttpWait = 6,
  };
  enum class Error : int32_t {
    None = 0,
    ConnectionFailed = 1,
    UnexpectedClose = 2,
    ConnectionCanceled = 3,
  };
  enum class Thread : int32_t { Client = 0, Voice = 1, Network = 2 };

  using StatusChangedCallback = std::function<void(Status status, Error error, int32_t detail)>;
  using UserIdCallback = std::function<void(uint64_t userId)>;
  using RelationshipCallback = std::function<void(uint64_t userId, bool isDiscordRelationship)>;

  static constexpr const char* kDefaultCommunicationScopes = "openid sdk.social_layer";

  Client();
  // Empty addresses are replaced by the defaults.
  Client(std::string apiBase, std::string webBase);
  explicit Client(ClientCreateOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  static std::string StatusToString(Status status);
  static std::string ErrorToString(Error error);
  static std::string ThreadToString(Thread thread);
  static int32_t GetVersionMajor();
  static int32_t GetVersionMinor();
  static int32_t GetVersionPatch();
  static std::string GetVersionHash();

  // Blocks until the loop has stored the id and handed it to the desktop-app link.
  void SetApplicationId(uint64_t applicationId);
  uint64_t GetApplicationId() const { return applicationId_.load(); }
  void SetHttpRequestTimeout(int32_t milliseconds);
  void SetGameWindowPid(int32_t pid) { gameWindowPid_.store(pid); }
  int32_t GetGameWindowPid() const { return gameWindowPid_.load(); }
  const std::string& ApiBase() const { return apiBase_; }
  const std::string& WebBase() const { return webBase_; }

  // Queues `task` on the loop thread; it never runs inline, and not at all after teardown.
  void WeakPerformAsync(std::function<void()> task) const;

  void Connect();
  void Connect(const std::string& nonce);
  void Disconnect();
  Status GetStatus() const { return status_.load(); }
  bool IsReady() const { return GetStatus() == Status::Ready; }

  // Any thread. The current user only while Ready; the relationships of the last connection
  // whatever the status (empty before the first).
  std::optional<UserHandle> GetCurrentUserV2() const;
  std::vector<RelationshipHandle> GetRelationships() const;
  // A channel the last connection knows; empty before the first.
  std::optional<ChannelHandle> GetChannelHandle(uint64_t channelId) const;

  auth::AuthorizationCodeVerifier CreateAuthorizationCodeVerifier() const;

  // Blocking setters: the loop installs the function and releases the one it replaces. The
  // status callback is the status event's one listener from the exported interface.
  void SetStatusChangedCallback(StatusChangedCallback callback);
  void SetUserUpdatedCallback(UserIdCallback callback);
  void SetRelationshipGroupsUpdatedCallback(UserIdCallback callback);
  void SetRelationshipCreatedCallback(RelationshipCallback callback);
  void SetRelationshipDeletedCallback(RelationshipCallback callback);

  // Sign-in and tokens (client_authentication.cpp). Callbacks run on the loop thread.
  using AuthorizeCallback =
      std::function<void(ClientResult result, std::string code, std::string redirectUri)>;
  using TokenCallback = std::function<void(
      ClientResult result, std::string accessToken, std::string refreshToken,
      auth::AuthorizationTokenType tokenType, int32_t expiresIn, std::string scopes)>;
  using ResultCallback = std::function<void(ClientResult result)>;
  using FetchCurrentUserCallback =
      std::function<void(ClientResult result, uint64_t userId, std::string userName)>;

  // Blocking: returns once the flow has started on the loop. A client id of 0 becomes the
  // application id.
  void Authorize(auth::AuthorizationArgs args, AuthorizeCallback callback = {});
  void AbortAuthorize();
  void RegisterAuthorizeRequestCallback(std::function<void()> callback);
  void RemoveAuthorizeRequestCallback();
  // An application id of 0 stands for the client's own.
  void GetToken(uint64_t applicationId, std::string code, std::string codeVerifier,
                std::string redirectUri, TokenCallback callback);
  void RefreshToken(uint64_t applicationId, std::string refreshToken, TokenCallback callback);
  void RevokeToken(uint64_t applicationId, std::string token, ResultCallback callback);
  // Installs a token everywhere it is used; a token that may belong to another user than the
  // Ready one disconnects first and connects again with it. Always reports success.
  void UpdateToken(auth::AuthorizationTokenType type, std::string token,
                   ResultCallback callback = {});
  void FetchCurrentUser(auth::AuthorizationTokenType type, std::string token,
                        FetchCurrentUserCallback callback);
  // Blocking; the callback runs ten minutes before a Bearer token expires.
  void SetTokenExpirationCallback(std::function<void()> callback);

  // Direct messages (client_messages.cpp).
  using MessageCallback = std::function<void(ClientResult result, uint64_t messageId)>;
  // Refusals (switched off, no gateway yet) call `callback` before returning, on the caller's
  // thread; everything else on the loop thread.
  void SendUserMessage(uint64_t recipientId, std::string content, MessageCallback callback);
  void SendUserMessageWithMetadata(uint64_t recipientId, std::string content,
                                   std::map<std::string, std::string> metadata,
                                   MessageCallback callback);
  bool IsDisabled(const std::string& functionName) const;

  // Opening a message or the connected-games settings in Discord (client_open_message.cpp):
  // through the desktop app when it runs under the signed-in user, else the web page. Refusals
  // are answered at once; the other reports are successes on the loop thread.
  struct MessageDeepLinkFields {
    std::optional<uint64_t> guildId;
    uint64_t authorId = 0;
    uint64_t channelId = 0;
    std::optional<int32_t> channelType;
    uint64_t messageId = 0;
    std::optional<std::string> additionalContentType;
    std::string error;
  };
  MessageDeepLinkFields ResolveMessageDeepLinkingFields(uint64_t messageId) const;
  void OpenMessageInDiscord(uint64_t messageId, std::function<void()> mergeRequired,
                            ResultCallback callback);
  void OpenConnectedGamesSettingsInDiscord(ResultCallback callback);

 private:
  // Sign-in and tokens (client_authentication.cpp).
  void InitAuthentication();
  void UpdateTokenInternal(auth::AuthorizationTokenType type, std::string token);
  void DecideTokenUpdate(auth::AuthorizationTokenType type, std::string token,
                         ResultCallback callback, uint64_t fetchedUserId);
  std::shared_ptr<GatewaySocket> GatewayIfAny() const;

  void ClientInit();
  void SetupRpcManager();
  void Cleanup();

  void SetStatus(Status status);
  void SetStatusError(Status status, Error error, int32_t detail);
  Status SetStatusIf(Status status, Status ifCurrent);
  Status SetStatusIfNot(Status status, Status unlessCurrent);
  void ReportStatusLater(Status status);
  void DelayConnectUntilDisconnected();
  void ConnectInternal(std::string nonce);
  void OnGatewayLookup(uint64_t lookup, std::string url);
  void OnGatewayUrl(std::string url);
  void SetGatewayCallbacks(GatewaySocket& gateway);
  void ListenToUsers(state::Users& users);
  void OnGatewayReady();
  void OnGatewayClosed(uint16_t code);
  void ClearRichPresence();
  void SendSuppressNotifications();
  // Loop thread: cuts every tie from the gateway and its stores back to this client.
  void DetachGateway();
  std::shared_ptr<state::Users> UsersIfConnected() const;
  void DisconnectTask(Status previous);
  void SetToken(std::string token);

  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  std::shared_ptr<WebSocketClient> webSocketClient_;
  ClientCreateOptions createOptions_;
  // What the gateway identifies with; wiped when replaced or released.
  std::string token_;
  std::string identifyNonce_;
  std::string apiBase_;
  std::string webBase_;
  std::atomic<int32_t> gameWindowPid_{0};
  std::atomic<uint64_t> applicationId_{0};
  // Written on the loop thread under gatewayMutex_; the queries copy them under it.
  mutable std::mutex gatewayMutex_;
  std::shared_ptr<GatewaySocket> gateway_;
  std::shared_ptr<state::Users> users_;
  std::shared_ptr<state::Guilds> guilds_;
  std::shared_ptr<rpc::Manager> rpcManager_;
  std::shared_ptr<ApiClient> apiClient_;
  std::shared_ptr<AuthenticationClient> authenticationClient_;
  // The messages store of the gateway_, kept under gatewayMutex_ like users_ and guilds_.
  std::shared_ptr<state::Messages> messages_;
  // The deep links' view of this client; released at teardown.
  std::shared_ptr<IGatewayIdentity> gatewayIdentity_;
  // Loop thread: the status listener of the latest update that disconnects to change tokens.
  int32_t pendingUpdateListenerId_ = -1;
  std::atomic<Status> status_{Status::Disconnected};
  // Loop thread: the gateway address lookup whose reply is still wanted; a reply to any other
  // (one that a Disconnect or a later Connect overtook) is dropped.
  uint64_t currentLookup_ = 0;
  UserIdCallback userUpdatedCallback_;
  RelationshipCallback relationshipCreatedCallback_;
  RelationshipCallback relationshipDeletedCallback_;
  UserIdCallback relationshipGroupsUpdatedCallback_;
  bool notificationsSuppressed_ = false;
  int32_t userUpdatedListenerId_ = -1;
  int32_t statusChangedListenerId_ = -1;
  int32_t delayedConnectListenerId_ = -1;
  Event<Status, Error, int32_t> statusChanged_;
  TaskCancellationFlag cancellation_;
};

}  // namespace discord
