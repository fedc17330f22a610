/*
 * Runs a client's connection from sign-in to teardown on one event loop. Connect and Disconnect
 * change the atomic status at once and queue the work. ConnectInternal looks up the gateway
 * address over HTTP, and OnGatewayUrl then builds a socket with its stores, wires the callbacks
 * and connects. Socket reports come back as status changes, which listeners receive through
 * statusChanged_. The gateway and store pointers are swapped under gatewayMutex_, so getters can
 * copy them from other threads. cancellation_ and currentLookup_ keep late tasks and replies from
 * acting on a client that has moved on.
 */
#include "websocket/client.h"

#include <openssl/crypto.h>

#include <utility>

#include "common/process_utils.h"
#include "common/sdk_version.h"
#include "common/uv/threaded_event_loop.h"
#include "websocket/api_client.h"
#include "websocket/authentication_client.h"
#include "websocket/gateway_socket.h"
#include "websocket/http_request.h"
#include "websocket/http_response.h"
#include "websocket/rpc/rpc_manager.h"
#include "websocket/sdk_logger.h"
#include "websocket/service_addresses.h"
#include "websocket/state/guilds.h"
#include "websocket/state/messages.h"
#include "websocket/state/self_presence.h"
#include "websocket/state/users.h"
#include "websocket/websocket_client_websocketpp.h"

namespace discord {
namespace {

constexpr const char* kLoopName = "WebSocketClient";
// Identifies this build of the library.
constexpr const char* kVersionHash = "5d1f0c3a9b7e42c6a18f3e0d7c4b29a6e1f05b83";

// Installs `next` in `member`; the former function is released here, on the loop thread.
template <typename F>
void Replace(F& member, F& next) {
  F former = std::exchange(member, std::move(next));
}

std::string Unknown(int32_t value) { return "Unknown: " + std::to_string(value); }

// A plain overwrite of memory that is about to be discarded may be optimised away, which
// OPENSSL_cleanse prevents. It must come before clear(), after which size() is 0.
void Wipe(std::string& text) {
  if (!text.empty()) {
    OPENSSL_cleanse(text.data(), text.size());
  }
  text.clear();
}

std::shared_ptr<uv::ThreadedEventLoop> MakeLoop(std::optional<uint64_t> cpuAffinityMask) {
  uv::ThreadedEventLoop::CreateOptions options;
  options.name = kLoopName;
  options.cpuAffinityMask = cpuAffinityMask;
  return std::make_shared<uv::ThreadedEventLoop>(options);
}

}  // namespace

// The blocking call makes the constructor return only after ClientInit has run, so other methods
// can use the members it creates without a check.
Client::Client() : loop_(MakeLoop(std::nullopt)) {
  loop_->PerformBlocking([this] { ClientInit(); });
}

Client::Client(std::string apiBase, std::string webBase) : loop_(MakeLoop(std::nullopt)) {
  // Posted ahead of the initialisation, which runs after it on the same queue.
  loop_->PerformAsync([this, apiBase = std::move(apiBase), webBase = std::move(webBase)] {
    apiBase_ = apiBase;
    webBase_ = webBase;
  });
  loop_->PerformBlocking([this] { ClientInit(); });
}

Client::Client(ClientCreateOptions options)
    : loop_(MakeLoop(options.cpuAffinityMask)), createOptions_(std::move(options)) {
  // Either address may be empty, in which case ClientInit fills in the default. Both are set
  // before the initialisation is posted, so the loop thread sees them.
  apiBase_ = createOptions_.apiBase;
  webBase_ = createOptions_.webBase;
  loop_->PerformBlocking([this] { ClientInit(); });
}

// Cleanup has to run on the loop thread. When the last reference is dropped there, it is called
// directly, because waiting for the loop from its own thread would never end.
Client::~Client() {
  if (loop_->IsCurrentThread()) {
    Cleanup();
  } else {
    loop_->PerformBlocking([this] { Cleanup(); });
    DISCORD_LOG(Info, "Calling loop shutdown");
  }
  cancellation_.Cancel();
  Wipe(token_);
}

void Client::ClientInit() {
  const ServiceAddresses defaults = CurrentServiceAddresses();
  if (apiBase_.empty()) {
    apiBase_ = defaults.apiBase;
  }
  if (webBase_.empty()) {
    webBase_ = defaults.webBase;
  }
  // The HTTP client comes first because ApiClient is built on it.
  webSocketClient_ = std::make_shared<WebSocketClient>(loop_);
  apiClient_ = std::make_shared<ApiClient>(webSocketClient_, apiBase_);
  gameWindowPid_.store(util::GetMyProcessId());
  SetupRpcManager();
  InitAuthentication();
}

void Client::SetupRpcManager() {
  rpcManager_ = rpc::Manager::Create(loop_);
  rpcManager_->SetReadyCallback(uv::WeakTask(cancellation_, [this] {
    // The desktop app's invitations belong to features this library does not carry: the
    // subscriptions keep the app's view of this client complete.
    for (const char* event : {"ACTIVITY_JOIN", "ACTIVITY_JOIN_REQUEST", "ACTIVITY_INVITE"}) {
      rpcManager_->Subscribe(event, [](rpc::Response) {});
    }
    // The authentication client may not exist: ClientInit creates the RPC manager before it calls
    // InitAuthentication.
    if (authenticationClient_) {
      authenticationClient_->OnRpcReady();
    }
    SendSuppressNotifications();
  }));
}

// Called from both ready events, since it needs the desktop connection as well as a user. If the
// desktop app is ready before there is a gateway, this returns and OnGatewayReady sends the
// request later.
void Client::SendSuppressNotifications() {
  if (!gateway_ || !users_) {
    return;
  }
  Json::Value args(Json::objectValue);
  args["suppress_notifications"] = notificationsSuppressed_;
  // The id is sent as text, because JSON readers that hold numbers as doubles lose digits above
  // 2^53.
  args["target_user_id"] = std::to_string(users_->GetCurrentUserId());
  rpcManager_->Request("SET_SUPPRESS_NOTIFICATIONS", std::move(args), std::nullopt,
                       [](rpc::Response) {});
}

// Runs on the loop thread. Cancelling and removing the status listener come first, so that the
// steps below cannot call back into the application through them. The remaining members are then
// released with dependents before what they were built on: the API client goes before the HTTP
// client.
void Client::Cleanup() {
  cancellation_.Cancel();
  statusChanged_.Disconnect(statusChangedListenerId_);
  statusChangedListenerId_ = -1;
  if (gateway_) {
    // This copy is declared before the lock and so dies after it: if it is the last reference, the
    // socket is destroyed with gatewayMutex_ already free.
    std::shared_ptr<GatewaySocket> gateway = gateway_;
    DetachGateway();
    gateway->Close();  // reaches no client code any more: no status report follows
    std::lock_guard<std::mutex> lock(gatewayMutex_);
    gateway_.reset();
    users_.reset();
    guilds_.reset();
    messages_.reset();
  }
  authenticationClient_.reset();
  gatewayIdentity_.reset();
  rpcManager_.reset();
  apiClient_.reset();
  webSocketClient_.reset();
}

// Without a default label, compilers can warn about an enumerator that has no case. A number
// outside the enumeration falls through to the end: 42 gives "Unknown: 42".
std::string Client::StatusToString(Status status) {
  switch (status) {
    case Status::Disconnected:
      return "Disconnected";
    case Status::Connecting:
      return "Connecting";
    case Status::Connected:
      return "Connected";
    case Status::Ready:
      return "Ready";
    case Status::Reconnecting:
      return "Reconnecting";
    case Status::Disconnecting:
      return "Disconnecting";
    case Status::HttpWait:
      return "HttpWait";
  }
  return Unknown(static_cast<int32_t>(status));
}

std::string Client::ErrorToString(Error error) {
  switch (error) {
    case Error::None:
      return "None";
    case Error::ConnectionFailed:
      return "ConnectionFailed";
    case Error::UnexpectedClose:
      return "UnexpectedClose";
    case Error::ConnectionCanceled:
      return "ConnectionCanceled";
  }
  return Unknown(static_cast<int32_t>(error));
}

std::string Client::ThreadToString(Thread thread) {
  switch (thread) {
    case Thread::Client:
      return "Client";
    case Thread::Voice:
      return "Voice";
    case Thread::Network:
      return "Network";
  }
  return Unknown(static_cast<int32_t>(thread));
}

int32_t Client::GetVersionMajor() { return SdkVersion::kMajor; }
int32_t Client::GetVersionMinor() { return SdkVersion::kMinor; }
int32_t Client::GetVersionPatch() { return static_cast<int32_t>(SdkVersion::BuildNumber()); }
std::string Client::GetVersionHash() { return kVersionHash; }

// The caller waits until the RPC manager has the id too. OnGatewayReady later replaces the value
// with the one the gateway reports.
void Client::SetApplicationId(uint64_t applicationId) {
  loop_->PerformBlocking([this, applicationId] {
    DISCORD_LOG(Verbose, "Setting application id to ", applicationId);
    applicationId_.store(applicationId);
    rpcManager_->SetClientId(applicationId);
  });
}

void Client::SetHttpRequestTimeout(int32_t milliseconds) {
  webSocketClient_->SetHttpTimeout(milliseconds);
}

void Client::WeakPerformAsync(std::function<void()> task) const {
  loop_->PerformAsync(uv::WeakTask(cancellation_, std::move(task)));
}

auth::AuthorizationCodeVerifier Client::CreateAuthorizationCodeVerifier() const {
  return auth::CreateAuthorizationCodeVerifier();
}

// The old token is wiped before the assignment, which could otherwise free its buffer with the
// characters still in it. The new one is used the next time OnGatewayUrl connects a socket.
void Client::SetToken(std::string token) {
  Wipe(token_);
  token_ = std::move(token);
}

// Status changes.

void Client::SetStatus(Status status) { SetStatusError(status, Error::None, 0); }

void Client::SetStatusError(Status status, Error error, int32_t detail) {
  DISCORD_LOG(Info, "Set client status from ", status_.load(), " to ", status, " error: ", error);
  // Stored before the listeners run, so a listener that calls GetStatus sees the new value.
  status_.exchange(status);
  statusChanged_(status, error, detail);
}

// Moves to `status` only from `ifCurrent` and returns the status it found. A result equal to
// `ifCurrent` therefore means the change was made: asking for Connecting from Disconnected while
// Ready returns Ready and changes nothing.
Client::Status Client::SetStatusIf(Status status, Status ifCurrent) {
  Status found = ifCurrent;
  // The strong form matters because there is no retry. The weak one may fail although the values
  // match, and the caller would then read the returned `ifCurrent` as success.
  if (!status_.compare_exchange_strong(found, status)) {
    return found;
  }
  // On the loop thread listeners hear of the change before this returns. From another thread the
  // report is queued, so that they still run on the loop.
  if (loop_->IsCurrentThread()) {
    statusChanged_(status, Error::None, 0);
  } else {
    ReportStatusLater(status);
  }
  return ifCurrent;
}

// Moves to `status` from anything except `unlessCurrent` and returns the status before the change.
// If `status` is already set, nothing is reported. Here the report is queued even when the caller
// is on the loop thread.
Client::Status Client::SetStatusIfNot(Status status, Status unlessCurrent) {
  Status found = status_.load();
  while (found != status && found != unlessCurrent) {
    // A failed exchange reloads `found`, so the loop condition judges the newest status before
    // trying again.
    if (status_.compare_exchange_weak(found, status)) {
      ReportStatusLater(status);
      return found;
    }
  }
  return found;
}

void Client::ReportStatusLater(Status status) {
  WeakPerformAsync([this, status] { statusChanged_(status, Error::None, 0); });
}

// Connect and disconnect.

void Client::Connect() { Connect(std::string()); }

// The atomic status change decides who connects. Of two simultaneous calls one finds Disconnected
// and starts the lookup, while the other finds Connecting and is skipped.
void Client::Connect(const std::string& nonce) {
  const Status previous = SetStatusIf(Status::Connecting, Status::Disconnected);
  switch (previous) {
    case Status::Disconnected:
      // SetStatusIf has already made or queued the Connecting report, so listeners get it before
      // any outcome of this task.
      WeakPerformAsync([this, nonce] { ConnectInternal(nonce); });
      return;
    case Status::Disconnecting:
    case Status::HttpWait:
      DISCORD_LOG(Info, "Connect: Delaying Connect() because socket is Disconnecting");
      WeakPerformAsync([this] { DelayConnectUntilDisconnected(); });
      return;
    default:
      DISCORD_LOG(Info,
                  "Connect: Skipping Connect() because socket is not Disconnected, status is ",
                  previous);
      return;
  }
}

void Client::DelayConnectUntilDisconnected() {
  // Drops the listener of an earlier delayed Connect, so repeated calls during one disconnect
  // leave a single one waiting.
  statusChanged_.Disconnect(delayedConnectListenerId_);
  struct Waiting {
    int32_t id = -1;
    bool done = false;
  };
  // Shared because the listener needs its own id, which is known only after Connect has returned
  // it.
  auto waiting = std::make_shared<Waiting>();
  // A listener must not leave the event while the event calls it: the removal is queued, and
  // until it runs the finished listener ignores further reports.
  auto finish = [this](const std::shared_ptr<Waiting>& w) {
    w->done = true;
    WeakPerformAsync([this, w] {
      statusChanged_.Disconnect(w->id);
      // A newer delayed Connect may have stored its own id by now, and that one must stay.
      if (delayedConnectListenerId_ == w->id) {
        delayedConnectListenerId_ = -1;
      }
    });
  };
  waiting->id = statusChanged_.Connect([this, waiting, finish](Status status, Error, int32_t) {
    // Reports other than Connected and Disconnected, such as Disconnecting itself, leave the
    // listener waiting.
    if (waiting->done) {
      return;
    }
    if (status == Status::Connected) {
      DISCORD_LOG(Info,
                  "Connect: Socket was Disconnecting and suddenly Connected, likely due to a "
                  "race. Ignoring Connect()");
      finish(waiting);
    } else if (status == Status::Disconnected) {
      DISCORD_LOG(Info,
                  "Connect: Socket was Disconnecting and now Disconnected, so calling Connect()");
      // Marked done before connecting: should Disconnected be reported again before the queued
      // removal runs, this listener must not start a second Connect.
      finish(waiting);
      Connect(std::string());
    }
  });
  delayedConnectListenerId_ = waiting->id;
  // The disconnect may have finished before this task ran (without a gateway it ends in its
  // own task): the listener would then wait for a report that already went by.
  if (GetStatus() == Status::Disconnected) {
    DISCORD_LOG(Info,
                "Connect: Socket was Disconnecting and now Disconnected, so calling Connect()");
    finish(waiting);
    Connect(std::string());
  }
}

void Client::ConnectInternal(std::string nonce) {
  identifyNonce_ = std::move(nonce);
  // Gives this lookup its own number, since the status alone cannot expose a stale reply. If this
  // is number 5, a Disconnect raises the counter to 6 and the next Connect to 7. Reply 5 is then
  // dropped although the status is Connecting again.
  const uint64_t lookup = ++currentLookup_;
  auto onReply = [this, flag = cancellation_, lookup](const http::HttpRequestBase&,
                                                      http::HttpResponse response) {
    // The reply may arrive after the client is gone, so the lambda's own copy of the flag is
    // tested before any member is touched.
    if (flag.IsCancelled()) {
      return;
    }
    // Only a 2xx reply names the gateway: an error page or a redirect (never followed) that
    // happens to carry a "url" is a failed lookup.
    const Json::Value& json = response.GetJson();
    // isObject() has to come before the lookup of "url", because JsonCpp refuses a member lookup
    // by name on an array or a string.
    if (IsSuccessfulStatusCode(response.Status()) && json.isObject() && json["url"].isString()) {
      OnGatewayLookup(lookup, json["url"].asString());
      return;
    }
    if (lookup != currentLookup_ || GetStatus() != Status::Connecting) {
      return;  // overtaken by a Disconnect: nothing to report for it
    }
    SetStatusError(Status::Disconnected, Error::ConnectionFailed, 0);
    if (!response.Error().empty()) {
      DISCORD_LOG(Error, "Failed to get gateway endpoint, status: ", response.Status(),
                  ", error: ", response.Error());
    }
  };
  webSocketClient_->ExecuteHttpRequestImpl(
      http::HttpRequest::Create("GET", apiBase_ + "/gateway", std::move(onReply)));
}

void Client::OnGatewayLookup(uint64_t lookup, std::string url) {
  // A Disconnect (or a Disconnect and a new Connect) came while the lookup was out: a signed-out
  // user must not be connected by its late reply.
  if (lookup != currentLookup_ || GetStatus() != Status::Connecting) {
    DISCORD_LOG(Info, "Dropping a gateway address that arrived after its Connect was withdrawn");
    return;
  }
  OnGatewayUrl(std::move(url));
}

void Client::OnGatewayUrl(std::string url) {
  if (!GatewaySocket::IsSecureUrl(url)) {
    // The gateway is told the token in its first words: an address that is not wss:// fails the
    // connect before anything is opened.
    DISCORD_LOG(Error, "Refusing the gateway address ", url,
                ": only wss:// addresses carry the token");
    SetStatusError(Status::Disconnected, Error::ConnectionFailed, 0);
    return;
  }
  auto gateway = std::make_shared<GatewaySocket>(loop_, apiClient_);
  gateway->Init();
  // The social stores; the gateway holds them, and their handles read them locked while it
  // lives.
  auto selfPresence = std::make_shared<state::SelfPresence>(loop_, gateway);
  // The stores refer to each other: Users is built with SelfPresence, while SelfPresence and
  // Guilds also need Users. The two SetUsers calls below close that circle once all of them exist.
  auto guilds = std::make_shared<state::Guilds>(gateway, loop_);
  auto users = std::make_shared<state::Users>(selfPresence, gateway, loop_);
  auto messages = std::make_shared<state::Messages>(users, guilds, gateway, loop_);
  guilds->SetUsers(users);
  selfPresence->SetUsers(users);
  gateway->SetGatewayModule("Users", users);
  gateway->SetGatewayModule("Guilds", guilds);
  gateway->SetGatewayModule("Messages", messages);
  gateway->SetGatewayModule("SelfPresence", selfPresence);
  // Has to precede the swap, because DetachGateway works on gateway_ and users_, which must still
  // name the former pair.
  if (gateway_) {
    DetachGateway();
  }
  {
    // All four change under one lock, so a getter on another thread cannot combine the new gateway
    // with the former stores.
    std::lock_guard<std::mutex> lock(gatewayMutex_);
    gateway_ = gateway;
    users_ = users;
    guilds_ = guilds;
    messages_ = messages;
  }
  // The callbacks are in place before the socket starts connecting, so that no early report is
  // lost.
  SetGatewayCallbacks(*gateway);
  ListenToUsers(*users);
  gateway->Connect(webSocketClient_, std::move(url), token_, identifyNonce_);
}

void Client::SetGatewayCallbacks(GatewaySocket& gateway) {
  gateway.SetReadyCallback([this] { OnGatewayReady(); });
  gateway.SetConnectedCallback([this] {
    DISCORD_LOG(Info,
                "Client: gateway socket gets CONNECTED while the client status is:", GetStatus());
    SetStatus(Status::Connected);
  });
  gateway.SetReconnectingCallback([this] {
    DISCORD_LOG(
        Info, "Client: gateway socket gets RECONNECTING while the client status is:", GetStatus());
    SetStatus(Status::Reconnecting);
  });
  gateway.SetCloseCallback([this](uint16_t code) { OnGatewayClosed(code); });
  gateway.SetTokenUpdatedCallback(
      [this](std::string token) { apiClient_->SetAuthorization(std::move(token)); });
}

// The lambdas look at the application's callbacks when an event arrives, not now. A callback set
// or removed after connecting therefore takes effect without wiring the store again. Each of these
// events is also passed on as a relationship group update, after its own callback.
void Client::ListenToUsers(state::Users& users) {
  auto groupsUpdated = [this](uint64_t id) {
    if (relationshipGroupsUpdatedCallback_) {
      relationshipGroupsUpdatedCallback_(id);
    }
  };
  users.SetRelationshipCreatedCallback([this, groupsUpdated](uint64_t id, bool isDiscord) {
    if (relationshipCreatedCallback_) {
      relationshipCreatedCallback_(id, isDiscord);
    }
    groupsUpdated(id);
  });
  users.SetRelationshipDeletedCallback([this, groupsUpdated](uint64_t id, bool isDiscord) {
    if (relationshipDeletedCallback_) {
      relationshipDeletedCallback_(id, isDiscord);
    }
    groupsUpdated(id);
  });
  // Shared by presence changes and user updates, which the application receives through the same
  // callback.
  auto userUpdated = [this, groupsUpdated](uint64_t id) {
    if (userUpdatedCallback_) {
      userUpdatedCallback_(id);
    }
    groupsUpdated(id);
  };
  users.SetPresenceChangedCallback(userUpdated);
  userUpdatedListenerId_ = users.userUpdated.Connect(userUpdated);
}

// Removes the functions that capture this client, so a socket or store that lives on elsewhere no
// longer reaches it. gateway_ must not be null; both callers check that.
void Client::DetachGateway() {
  gateway_->SetReadyCallback({});
  gateway_->SetConnectedCallback({});
  gateway_->SetReconnectingCallback({});
  gateway_->SetCloseCallback({});
  gateway_->SetTokenUpdatedCallback({});
  if (users_) {
    users_->SetRelationshipCreatedCallback({});
    users_->SetRelationshipDeletedCallback({});
    users_->SetPresenceChangedCallback({});
    users_->userUpdated.Disconnect(userUpdatedListenerId_);
    userUpdatedListenerId_ = -1;
  }
}

void Client::OnGatewayReady() {
  // Queued, so it runs after the lines below have set the Ready status and stored the application
  // id it needs.
  WeakPerformAsync([this] { ClearRichPresence(); });
  DISCORD_LOG(Info, "Client: gateway socket gets READY while the client status is:", GetStatus());
  SetStatus(Status::Ready);
  applicationId_.store(gateway_->ApplicationId());
  rpcManager_->SetClientId(applicationId_.load());
  // If the desktop connection is not ready yet, the ready callback from SetupRpcManager sends this
  // instead.
  if (rpcManager_->GetStatus() == rpc::Manager::Status::Ready) {
    SendSuppressNotifications();
  }
}

void Client::ClearRichPresence() {
  uint64_t applicationId = applicationId_.load();
  // The stored id is preferred, and the gateway's own is a fallback used only while the client is
  // Ready.
  if (applicationId == 0 && IsReady() && gateway_) {
    applicationId = gateway_->ApplicationId();
  }
  if (applicationId == 0) {
    DISCORD_LOG(Error,
                "UpdateRichPresence: No application ID set. Use SetApplicationId() to set one or "
                "call Connect().");
    return;
  }
  rpcManager_->SetClientId(applicationId);
  rpcManager_->PerformAfterReady([this, flag = cancellation_](rpc::Response ready) {
    if (flag.IsCancelled() || !ready.successful) {
      return;
    }
    Json::Value args(Json::objectValue);
    // An explicit null activity clears the presence the desktop app shows for this process.
    args["activity"] = Json::Value();
    args["pid"] = gameWindowPid_.load();
    rpcManager_->Request("SET_ACTIVITY", std::move(args), std::nullopt, [](rpc::Response) {});
  });
}

void Client::OnGatewayClosed(uint16_t code) {
  DISCORD_LOG(Info, "Client: gateway socket closed, client status: ", GetStatus(),
              " close code: ", code);
  // The switch logs the reason and, for 4003 and 4004, marks the token as expired. The status is
  // settled below for every code.
  switch (code) {
    case 4001:
      DISCORD_LOG(Info,
                  "Code 4001 means that the opcode is unknown, which could happen if the user "
                  "does not have the appropriate oauth scopes to use the SDK.");
      break;
    case 4003:
      DISCORD_LOG(Info,
                  "Code 4003 means that authentication was revoked, so the oauth token is "
                  "revoked or the user was merged.");
      authenticationClient_->SetCurrentTokenExpiresIn(0);
      break;
    case 4004:
      DISCORD_LOG(Info,
                  "Code 4004 means that authentication failed, so the oauth token is either "
                  "invalid or has expired.");
      authenticationClient_->SetCurrentTokenExpiresIn(0);
      break;
    default:
      break;
  }
  // Getting Disconnecting back means the change was made: the close was asked for, so it is
  // reported without an error whatever the code.
  if (SetStatusIf(Status::Disconnected, Status::Disconnecting) == Status::Disconnecting) {
    return;
  }
  // From here on the close was not requested. 1000 is the normal WebSocket closure and carries no
  // error, 4016 counts as a cancelled connection, and any other code is passed on as the detail:
  // 1006 gives UnexpectedClose with 1006.
  if (code == 1000) {
    SetStatusError(Status::Disconnected, Error::None, 0);
  } else if (code == 4016) {
    SetStatusError(Status::Disconnected, Error::ConnectionCanceled, 0);
  } else {
    SetStatusError(Status::Disconnected, Error::UnexpectedClose, code);
  }
}

std::shared_ptr<state::Users> Client::UsersIfConnected() const {
  // The lock covers just the pointer copy. The returned reference keeps the store alive if the
  // loop thread replaces the gateway meanwhile.
  std::lock_guard<std::mutex> lock(gatewayMutex_);
  return gateway_ ? users_ : nullptr;
}

std::optional<UserHandle> Client::GetCurrentUserV2() const {
  std::shared_ptr<state::Users> users = UsersIfConnected();
  // Needs the Ready status besides the store, unlike GetRelationships, which asks the store as
  // soon as a gateway is set.
  if (!users || !IsReady()) {
    return std::nullopt;
  }
  return users->GetCurrentUserV2();
}

std::optional<ChannelHandle> Client::GetChannelHandle(uint64_t channelId) const {
  std::shared_ptr<state::Guilds> guilds;
  {
    std::lock_guard<std::mutex> lock(gatewayMutex_);
    guilds = gateway_ ? guilds_ : nullptr;
  }
  // Called after the lock is released, so gatewayMutex_ is not held during work inside the store.
  return guilds ? guilds->GetChannel(channelId) : std::nullopt;
}

std::vector<RelationshipHandle> Client::GetRelationships() const {
  std::shared_ptr<state::Users> users = UsersIfConnected();
  return users ? users->GetRelationships() : std::vector<RelationshipHandle>();
}

void Client::Disconnect() {
  // Of several calls only the first queues a task: from Ready it gets Ready back and goes on,
  // while the next one finds Disconnecting and returns.
  const Status previous = SetStatusIfNot(Status::Disconnecting, Status::Disconnected);
  if (previous == Status::Disconnected || previous == Status::Disconnecting) {
    return;
  }
  WeakPerformAsync([this, previous] { DisconnectTask(previous); });
}

void Client::DisconnectTask(Status previous) {
  ++currentLookup_;  // a lookup still out is withdrawn
  rpcManager_->Disconnect();
  // The socket may have closed by itself between the call and this task, in which case
  // OnGatewayClosed has already made the final report.
  if (GetStatus() == Status::Disconnected) {
    DISCORD_LOG(Info, "Status went from ", previous,
                " to Disconnected between call to Disconnect and async task");
    return;
  }
  DISCORD_LOG(Info, "Disconnect client: current client status is: ", GetStatus());
  if (gateway_) {
    DISCORD_LOG(Info, "Closing gateway");
    gateway_->Close();  // the close callback reports Disconnected
    return;
  }
  DISCORD_LOG(Info, "Gateway was null in Disconnect");
  // With no gateway there is no close callback to wait for, as when Disconnect comes during the
  // first address lookup, so the end is reported here.
  SetStatus(Status::Disconnected);
}

// Callback setters.

void Client::SetStatusChangedCallback(StatusChangedCallback callback) {
  // Capturing the parameter by reference is valid because the call waits for the task. Running it
  // on the loop thread also keeps the exchange from overlapping a report made there.
  loop_->PerformBlocking([this, &callback] {
    statusChanged_.Disconnect(statusChangedListenerId_);
    statusChangedListenerId_ = -1;
    // An empty function just removes the former listener, and the stored id stays -1.
    if (callback) {
      statusChangedListenerId_ = statusChanged_.Connect(std::move(callback));
    }
  });
}

void Client::SetUserUpdatedCallback(UserIdCallback callback) {
  loop_->PerformBlocking([this, &callback] { Replace(userUpdatedCallback_, callback); });
}

void Client::SetRelationshipGroupsUpdatedCallback(UserIdCallback callback) {
  loop_->PerformBlocking(
      [this, &callback] { Replace(relationshipGroupsUpdatedCallback_, callback); });
}

void Client::SetRelationshipCreatedCallback(RelationshipCallback callback) {
  loop_->PerformBlocking([this, &callback] { Replace(relationshipCreatedCallback_, callback); });
}

void Client::SetRelationshipDeletedCallback(RelationshipCallback callback) {
  loop_->PerformBlocking([this, &callback] { Replace(relationshipDeletedCallback_, callback); });
}

}  // namespace discord
