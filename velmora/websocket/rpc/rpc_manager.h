// The RPC link with the Discord desktop app over one Connection.
//
// SetClientId connects for an application id. After the handshake the app sends READY with the
// user logged into it; until then every outgoing frame is held, and at READY the held frames go
// out in order. Commands carry a nonce (one counter for the manager's whole life, written as
// decimal text); a reply is routed by its nonce to its handler, which runs at most once, and a
// DISPATCH by its event name to every handler subscribed to it, in subscription order.
// PerformAfterReady runs work once the link is ready, or at once with a failure when it is
// disconnected. Every failure or close resets the link (waiting after-ready work receives the
// reason, held frames and reply handlers are dropped uncalled) and schedules a reconnect after
// twice the previous delay: 2, 4, 8, 16, 32 and then 60 seconds; READY brings the next failure
// back to 2 seconds. A connected socket on which READY never comes waits without a time limit.
//
// Threads: the operations that post (PerformAfterReady, Request, Subscribe, Unsubscribe,
// SetReadyCallback, HandleMessage) may be called from any thread; their work runs on the loop
// thread in posting order and is skipped once the manager is gone. Everything else, destruction
// included, belongs to the loop thread. Received messages are routed through posted work, never
// inside the socket's read callback.
#pragma once

#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/uv/threaded_event_loop.h"
#include "websocket/loop_clock.h"
#include "websocket/rpc/rpc_connection.h"
#include "websocket/rpc/rpc_response.h"
#include "websocket/state/user.h"

namespace discord::rpc {

struct ManagerOptions {
  // The first reconnect waits twice `initialDelay`; every further one doubles up to
  // `maximumDelay`.
  std::chrono::milliseconds initialDelay{1000};
  std::chrono::milliseconds maximumDelay{60000};
  EnvironmentLookup environment = &ProcessEnvironment;
  // Times the reconnect waits; the loop's own time and timers when null.
  std::shared_ptr<LoopClock> clock = nullptr;
};

class Manager : public std::enable_shared_from_this<Manager> {
 public:
  enum class Status : int32_t { Disconnected = 0, Connecting = 1, Ready = 2 };

  using Options = ManagerOptions;
  using ResponseCallback = std::function<void(Response response)>;

  // Always owned by a shared pointer: posted work holds a weak reference to it.
  static std::shared_ptr<Manager> Create(std::shared_ptr<uv::ThreadedEventLoop> loop,
                                         Options options = {});
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Loop thread. 0 does nothing. A new id resets the link without reconnect and connects for
  // it; the stored id connects only while disconnected with no reconnect scheduled.
  void SetClientId(uint64_t clientId);
  // Loop thread. Resets with "RPC manager disconnecting" and no reconnect. The socket is left
  // as it is: a READY or end of stream that still comes acts as usual.
  void Disconnect();

  // `callback` gets the READY event once the link is ready (at once when it is), or a failure
  // whose message is the reason of the reset that came first, or "RPC manager is disconnected".
  // Exactly one call.
  void PerformAfterReady(ResponseCallback callback);
  // Sends {"cmd", "args", "evt" when given, "nonce"}. Without an event the callback gets the
  // reply to this nonce, at most once, and nothing when the link resets first; with an event it
  // is filed under that event's name and runs for each DISPATCH of it. An empty callback logs a
  // failed reply.
  void Request(std::string command, Json::Value args, std::optional<std::string> event,
               ResponseCallback callback);
  void Subscribe(std::string event, ResponseCallback callback);
  void Unsubscribe(std::string event);
  // Runs at every READY, after the held frames went out and before the after-ready work.
  void SetReadyCallback(std::function<void()> callback);
  void HandleMessage(Json::Value message);

  // Loop thread: the user logged into the desktop app, from its READY; 0 / null when none.
  uint64_t ConnectedUserId() const;
  std::shared_ptr<const User> ConnectedUser() const;
  Status GetStatus() const { return status_; }
  // Loop thread: the delay that the last scheduled reconnect waited.
  std::chrono::milliseconds CurrentDelay() const { return currentDelay_; }
  bool ReconnectScheduled() const { return reconnectTimer_ != nullptr; }

 private:
  Manager(std::shared_ptr<uv::ThreadedEventLoop> loop, Options options);

  void OnConnected(int32_t status);
  void OnReady(const Response& ready);
  void SendFrame(Json::Value frame);
  void Reset(const std::string& reason, bool reconnect);
  void ScheduleReconnect();
  void OnReconnectTimer();
  void FlushReadyHandlers(const Response& response);
  // Takes the next nonce and files `callback` under its text, which it returns.
  std::string RegisterReply(ResponseCallback callback);
  void Route(const Json::Value& message);
  template <typename F>
  void SafeQueueWork(F&& work, const char* name);

  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  std::unique_ptr<Connection> connection_;
  std::shared_ptr<LoopClock> clock_;
  Status status_ = Status::Disconnected;
  uint64_t clientId_ = 0;
  std::shared_ptr<const User> connectedUser_;
  uint64_t nonce_ = 0;
  std::chrono::milliseconds initialDelay_;
  std::chrono::milliseconds maximumDelay_;
  std::chrono::milliseconds currentDelay_;
  std::unique_ptr<LoopTimer> reconnectTimer_;
  std::vector<ResponseCallback> readyHandlers_;
  std::vector<Json::Value> queuedFrames_;
  std::optional<Response> readyReply_;
  std::function<void()> readyCallback_;
  // Keyed by event name or by nonce text, both in one map.
  std::map<std::string, std::vector<ResponseCallback>> handlers_;
};

}  // namespace discord::rpc
