// The client's session with the chat service's gateway: one WebSocket connection at a time,
// carrying JSON text frames (protocol version 9).
//
// Life of a socket: construct (owned by a shared pointer), Init, set the callbacks, Connect,
// later Close. It says HELLO-driven identify or resume, keeps the heartbeat, routes dispatch
// events by name to the handlers of its modules (rebuilt at every READY from the service's
// feature flags) and replaces a lost connection with back-off: min(1000 * 2^n, 10000) ms, n
// counting the attempts and refused sessions since a session last lived (stayed started, from
// READY or RESUMED, for kSessionLivedMilliseconds), reporting the first attempt after each
// opened connection. A remote close with one of the session-ending codes, or any close after
// Close, ends the session through the close callback; one socket never starts again after that.
//
// A hostile or broken service cannot stop it, nor make it hammer the service: frames that are
// not JSON objects, frames without an integral "op", unknown opcodes and members of the wrong
// kind are logged and dropped. A connection is given up like a lost one when HELLO does not come
// within kHelloDeadlineMilliseconds, when the session does not start (READY after an identify,
// RESUMED after a resume) within kSessionStartDeadlineMilliseconds, or when the start goes wrong:
// a READY that names no user, a RESUMED that answers no resume, a frame that cannot be read while
// the start is awaited. A resume that fails to start, or a resume address that could not be
// reached (its connection failed or never said HELLO), makes the next attempt identify on the
// gateway address. A session refused by INVALID_SESSION after the client heard it was ready is
// reported as reconnecting at once. Sessions that end as soon as they start keep the back-off
// growing; INVALID_SESSION is answered only after a random 1 to 5 s, plus the back-off once
// refusals repeat; a heartbeat interval below kMinimumHeartbeatIntervalMilliseconds is raised to
// it. Only wss:// addresses are opened: a resume address of another scheme is ignored, and a
// gateway address of another scheme ends the session (kRefusedAddressCloseCode) with nothing
// sent. The token is wiped from memory when replaced or released and never written to a log in
// the clear (identify and resume lines pass the logger's redaction).
//
// Threads: everything runs on the client's loop thread except ApplicationId,
// ParentApplicationId and the feature flags, which any thread may read.
#pragma once

#include <json/json.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/uv/threaded_event_loop.h"
#include "websocket/gateway_module.h"
#include "websocket/gateway_payload.h"
#include "websocket/loop_clock.h"
#include "websocket/state/feature_flags.h"

namespace discord {

class ApiClient;
class WebSocketClient;
class WebSocketConnection;

class GatewaySocket : public std::enable_shared_from_this<GatewaySocket> {
 public:
  using CloseCode = uint16_t;

  // A remote close with one of these ends the session instead of reconnecting.
  static constexpr std::array<CloseCode, 9> kNonReconnectCloseCodes = {4003, 4004, 4014, 4013, 4012,
                                                                       4010, 4011, 4016, 4001};
  // The socket's own close of a connection it gives up on (heartbeat lapse, reconnection).
  static constexpr CloseCode kReconnectCloseCode = 4000;
  // Reported when Close finds no connection to close.
  static constexpr CloseCode kClosedWithoutConnection = 4016;
  // Reported when the address to open is not wss://: the code WebSocket keeps for a connection
  // that could not be secured. It never goes on the wire.
  static constexpr CloseCode kRefusedAddressCloseCode = 1015;
  // HELLO identifies afresh when the last acknowledgement is older than this.
  static constexpr uint64_t kResumeWindowMilliseconds = 180000;
  static constexpr uint64_t kFirstReconnectDelayMilliseconds = 1000;
  static constexpr uint64_t kMaximumReconnectDelayMilliseconds = 10000;
  static constexpr int32_t kMaximumReconnectAttempts = 10;
  // A session that stayed started this long has lived: losing it starts the back-off afresh.
  // Three times the longest back-off wait, so a service that ends every session sooner sees the
  // waits grow to their cap, and one that ends them later gets at most two a minute.
  static constexpr uint64_t kSessionLivedMilliseconds = 30000;
  // INVALID_SESSION is answered after a random wait in this range (plus the back-off once
  // refusals repeat), so a service that refuses every session hears a handful of identifies a
  // minute rather than one per round trip.
  static constexpr uint64_t kInvalidSessionMinimumWaitMilliseconds = 1000;
  static constexpr uint64_t kInvalidSessionMaximumWaitMilliseconds = 5000;
  // A shorter HELLO interval is raised to this. A tick that finds the last heartbeat
  // unacknowledged gives the connection up, so the interval must outlast a slow round trip with
  // room to spare; the service's own interval is about 41 s.
  static constexpr int64_t kMinimumHeartbeatIntervalMilliseconds = 5000;
  // The service says HELLO as soon as a connection opens; one that stays silent this long is
  // given up and replaced.
  static constexpr uint64_t kHelloDeadlineMilliseconds = 20000;
  // The service answers an identify with READY and a resume with RESUMED; one that has not after
  // this long never will. A READY of many friends is large, hence more room than for HELLO.
  static constexpr uint64_t kSessionStartDeadlineMilliseconds = 30000;
  static constexpr int64_t kCapabilities = 69680;
  static constexpr int64_t kIntents = 952897536;

  // On the loop thread. `clock` defaults to the loop's own time and timers.
  GatewaySocket(std::shared_ptr<uv::ThreadedEventLoop> loop, std::shared_ptr<ApiClient> apiClient,
                std::shared_ptr<LoopClock> clock = nullptr);
  ~GatewaySocket();
  GatewaySocket(const GatewaySocket&) = delete;
  GatewaySocket& operator=(const GatewaySocket&) = delete;

  // Creates the stores the socket owns and attaches each under its module name with
  // SetGatewayModule; the socket must already be owned by a shared pointer (stores get a weak
  // reference to it). The socket's own handlers need no attaching.
  void Init();
  // Attaches a store under its module name (one of kGatewayModuleOrder; another name is never
  // asked for handlers). Takes effect at the next READY.
  void SetGatewayModule(std::string_view name, std::shared_ptr<GatewayModule> module);

  void Connect(std::shared_ptr<WebSocketClient> client, std::string gatewayUrl, std::string token,
               std::string nonce);
  // Ends the session: the close callback follows with the peer's close code, or at once with
  // 4016 when there is no connection.
  void Close();
  // The next identify or resume sends `token`; a session already identified is left as it is.
  void UpdateToken(std::string token);

  void SetReadyCallback(std::function<void()> callback) { readyCallback_ = std::move(callback); }
  void SetConnectedCallback(std::function<void()> callback) {
    connectedCallback_ = std::move(callback);
  }
  void SetReconnectingCallback(std::function<void()> callback) {
    reconnectingCallback_ = std::move(callback);
  }
  void SetCloseCallback(std::function<void(CloseCode)> callback) {
    closeCallback_ = std::move(callback);
  }
  void SetTokenUpdatedCallback(std::function<void(std::string)> callback) {
    tokenUpdatedCallback_ = std::move(callback);
  }

  // One received text frame.
  void OnMessage(const std::string& text);
  // Serialises and sends `payload` when the connection is open; otherwise drops it.
  void SendMessage(const Json::Value& payload);
  GatewayEventHandlers GetGatewayEventHandlers();

  // Any thread.
  uint64_t ApplicationId() const { return applicationId_.load(); }
  uint64_t ParentApplicationId() const { return parentApplicationId_.load(); }
  const std::shared_ptr<state::FeatureFlags>& FeatureFlags() const { return featureFlags_; }

  // The only addresses the token is ever sent to: wss://, TLS from the first byte.
  static bool IsSecureUrl(std::string_view url);

  // Loop thread: the session as it stands.
  const std::string& SessionId() const { return sessionId_; }
  const std::string& ResumeUrl() const { return resumeUrl_; }
  int64_t LastSequence() const { return lastSequence_; }
  // The address the next connection opens.
  std::string ConnectionUrl() const;

 private:
  void CreateWebSocket();
  void CleanupWebSocket(std::optional<CloseCode> code);
  void OnOpen();
  void OnHelloDeadline();
  // Identify or Resume went out: the answer that starts the session is awaited.
  void AwaitSessionStart(bool resumed);
  void OnSessionStartDeadline();
  // READY or RESUMED started the session.
  void SessionStarted();
  // The awaited start went wrong: the connection is given up, and a resume is not tried again.
  void FailSessionStart();
  void ReportReady();
  void OnError();
  void HandleClose();
  void InitiateReconnect();
  // The wait before the next attempt at the attempts counted so far.
  uint64_t ReconnectDelay() const;
  // The started session, if any, is over: one that lived lets the back-off start afresh.
  void EndSession();
  void Disconnect(CloseCode code);

  void OnDispatch(const std::string& name, const Json::Value& data, const std::string& raw);
  void OnHello(const Json::Value& data);
  void OnInvalidSession(const Json::Value& data);
  void IdentifyOrResume();
  void OnHeartbeatTick();
  void Heartbeat();
  void Identify();
  void Resume();
  void SendTestAck(int32_t id);
  // Sends a payload text, then wipes it: identify and resume carry the token.
  void SendText(std::string& text);
  void RegisterGatewayEvents();
  void OnReady(const Json::Value& data);
  void OnReadySupplemental(const Json::Value& data);
  void SetToken(std::string token);
  void StopTimers();

  std::shared_ptr<WebSocketClient> client_;
  std::shared_ptr<ApiClient> apiClient_;
  std::shared_ptr<WebSocketConnection> connection_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  std::shared_ptr<LoopClock> clock_;
  std::unique_ptr<LoopTimer> heartbeatTimer_;
  std::unique_ptr<LoopTimer> reconnectTimer_;
  std::unique_ptr<LoopTimer> helloTimer_;
  // The wait before answering INVALID_SESSION.
  std::unique_ptr<LoopTimer> invalidSessionTimer_;
  std::unique_ptr<LoopTimer> sessionStartTimer_;
  int32_t reconnectAttempts_ = 0;
  // Loop time at READY or RESUMED of the session still going, if any.
  std::optional<uint64_t> sessionStartedAt_;
  // A connection opened or a session became ready (and the client heard so) since the last
  // reconnection was reported.
  bool reportReconnecting_ = true;
  // The client heard the session is ready, and has not heard since that it is lost.
  bool reportedReady_ = false;
  // What the current connection awaits to start its session, if anything.
  enum class AwaitedStart : uint8_t { Nothing, Ready, Resumed };
  AwaitedStart awaitedStart_ = AwaitedStart::Nothing;
  // Whether the current connection was opened on the resume address, and whether HELLO came.
  bool onResumeAddress_ = false;
  bool helloReceived_ = false;
  // The next HELLO identifies whatever session is held: its resumption failed.
  bool identifyNext_ = false;
  int32_t messageListener_ = -1;
  int32_t openListener_ = -1;
  int32_t closeListener_ = -1;
  int32_t failListener_ = -1;
  std::optional<uint64_t> lastAcknowledgement_;
  bool heartbeatAcknowledged_ = true;
  bool forceClosed_ = false;
  std::string gatewayUrl_;
  std::string resumeUrl_;
  std::string token_;
  std::string nonce_;
  std::string sessionId_;
  std::atomic<uint64_t> applicationId_{0};
  std::atomic<uint64_t> parentApplicationId_{0};
  int64_t lastSequence_ = 0;
  std::unordered_map<std::string, std::vector<GatewayEventHandler>> handlers_;
  std::unordered_map<std::string, std::shared_ptr<GatewayModule>> modules_;
  std::shared_ptr<state::FeatureFlags> featureFlags_;
  std::function<void()> readyCallback_;
  std::function<void()> connectedCallback_;
  std::function<void()> reconnectingCallback_;
  std::function<void(CloseCode)> closeCallback_;
  std::function<void(std::string)> tokenUpdatedCallback_;
};

}  // namespace discord
