/*
 * Drives the link through three states and decides what is sent, held or dropped in each. Calls
 * from outside are posted to the loop, where they file a handler in one map and pass a frame to
 * SendFrame, which writes it when ready and queues it otherwise. Received messages are posted too,
 * and Route finds their handlers in the same map. OnReady opens the gate for the held frames, and
 * every failure ends in Reset, which empties the shared state and may start the reconnect timer.
 */
#include "websocket/rpc/rpc_manager.h"

#include <algorithm>
#include <utility>

#include "websocket/callback_guard.h"
#include "websocket/json_utils.h"
#include "websocket/sdk_logger.h"

namespace discord::rpc {
namespace {

// The handler of a command whose caller wants no reply: a failed reply is logged.
Manager::ResponseCallback FailureLogger(std::string what) {
  // The text is moved into the handler because the handler outlives this call.
  return [what = std::move(what)](const Response& response) {
    if (!response.successful) {
      DISCORD_LOG(Error, what, ": ", response.errorMessage, " (", response.errorCode, ")");
    }
  };
}

// Anything but a string gives empty text, so a message with a missing or oddly typed member is
// simply looked up under an empty key instead of raising a conversion error.
std::string TextOf(const Json::Value& value) {
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

std::shared_ptr<Manager> Manager::Create(std::shared_ptr<uv::ThreadedEventLoop> loop,
                                         Options options) {
  // The constructor is private, so std::make_shared cannot reach it. Ownership by a shared pointer
  // is also what makes weak_from_this work in SafeQueueWork.
  return std::shared_ptr<Manager>(new Manager(std::move(loop), std::move(options)));
}

Manager::Manager(std::shared_ptr<uv::ThreadedEventLoop> loop, Options options)
    : loop_(std::move(loop)),
      connection_(std::make_unique<Connection>(loop_, std::move(options.environment))),
      clock_(options.clock ? std::move(options.clock) : CreateUvLoopClock(loop_->Loop())),
      initialDelay_(options.initialDelay),
      maximumDelay_(options.maximumDelay),
      currentDelay_(options.initialDelay) {
  // These handlers hold a plain `this`. The manager owns the connection and destroys it first in
  // its destructor.
  connection_->messageHandler = [this](const Json::Value& message) { HandleMessage(message); };
  connection_->connectHandler = [this](int32_t status) { OnConnected(status); };
  connection_->closeHandler = [this](int32_t) { Reset("RPC connection closed", true); };
  connection_->writeHandler = [](int32_t status) {
    if (status < 0) {
      DISCORD_LOG(Error, "RPC Write error: ", status);
    }
  };
}

Manager::~Manager() {
  // Waiting handlers are dropped uncalled; posted work finds the manager gone.
  connection_.reset();
  reconnectTimer_.reset();
}

template <typename F>
void Manager::SafeQueueWork(F&& work, const char* name) {
  // The lock holds the manager for the whole run of the work, so the plain `this` captured by the
  // work stays valid even if another owner lets go meanwhile.
  loop_->PerformAsync(
      [weak = weak_from_this(), work = std::forward<F>(work)]() mutable {
        if (const std::shared_ptr<Manager> self = weak.lock()) {
          work();
        }
      },
      name);
}

void Manager::SetClientId(uint64_t clientId) {
  if (clientId == 0) {
    return;
  }
  if (clientId != clientId_) {
    // The message is built before Reset changes the status, so a switch while connecting reads
    // "Status:1". Reset also clears handlers and held frames, so nothing filed before a new id
    // carries over to its link.
    Reset("RPC manager connecting with new client ID Status:" +
              DecimalText(static_cast<uint64_t>(status_)),
          false);
    clientId_ = clientId;
    status_ = Status::Connecting;
    reconnectTimer_.reset();
    connection_->Connect(clientId_);
  } else if (status_ == Status::Disconnected && reconnectTimer_ == nullptr) {
    status_ = Status::Connecting;
    connection_->Connect(clientId_);
  }
}

void Manager::Disconnect() { Reset("RPC manager disconnecting", false); }

void Manager::OnConnected(int32_t status) {
  if (status < 0) {
    DISCORD_LOG(Warning, "RPC Connect error: ", status);
    Reset("RPC failed to receive READY payload", true);
    return;
  }
  // The status stays Connecting here; a connected socket alone does not let frames out, only READY
  // does.
  DISCORD_LOG(Verbose, "RPC manager connected");
  // Filed here rather than through posted work: a reset that comes before such work ran would
  // leave its handler to the next link, whose READY would then be handled twice.
  handlers_["READY"].push_back([this](const Response& ready) { OnReady(ready); });
}

void Manager::OnReady(const Response& ready) {
  DISCORD_LOG(Verbose, "RPC manager received READY");
  // Set before the held frames are sent, because SendFrame reads it and would queue them again
  // otherwise.
  status_ = Status::Ready;
  auto user = std::make_shared<User>();
  user->FromJson(JsonMember(ready.data, "user"), false);
  // A new object replaces the old one, so whoever still holds the earlier user keeps it unchanged.
  connectedUser_ = std::move(user);
  readyReply_ = ready;
  // ScheduleReconnect doubles before it waits, so with the default 1000 ms the next failure waits
  // 2000 ms.
  currentDelay_ = initialDelay_;
  std::vector<Json::Value> held = std::exchange(queuedFrames_, {});
  for (Json::Value& frame : held) {
    SendFrame(std::move(frame));
  }
  if (readyCallback_) {
    readyCallback_();
  }
  // If the ready callback reset the manager, Reset has already handed the waiting work its failure
  // and taken it off the list, so that work is not called a second time here.
  FlushReadyHandlers(ready);
}

void Manager::SendFrame(Json::Value frame) {
  if (status_ == Status::Ready) {
    DISCORD_LOG(Info, "Sending RPC frame: ", SerializeJson(LoggingSeverity::Verbose, frame));
    connection_->SendRpcFrame(Opcode::Frame, frame);
  } else {
    DISCORD_LOG(Info, "Queueing RPC frame: ", SerializeJson(LoggingSeverity::Verbose, frame));
    // Frames queued while disconnected survive a reconnect under the same id, since that path runs
    // no Reset.
    queuedFrames_.push_back(std::move(frame));
  }
}

void Manager::Reset(const std::string& reason, bool reconnect) {
  DISCORD_LOG(Warning, "RPC manager reset: ", reason);
  status_ = Status::Disconnected;
  // Everything is settled before the waiting work is told, so work that calls back into the
  // manager finds it disconnected, with the reconnect (if any) already scheduled.
  std::vector<ResponseCallback> waiting = std::exchange(readyHandlers_, {});
  readyReply_.reset();
  queuedFrames_.clear();
  // This drops event subscriptions as well as reply handlers, so subscribers have to subscribe
  // again for the next link.
  handlers_.clear();
  connectedUser_.reset();
  reconnectTimer_.reset();
  if (reconnect) {
    ScheduleReconnect();
  }
  const Response failure = Response::ReadyFailure(reason);
  for (ResponseCallback& callback : waiting) {
    callback(failure);
  }
}

void Manager::ScheduleReconnect() {
  // With the defaults, 32000 ms doubles to 64000 and is cut to 60000.
  currentDelay_ = std::min(maximumDelay_, currentDelay_ * 2);
  DISCORD_LOG(Verbose, "Scheduling RPC reconnect in ", static_cast<int64_t>(currentDelay_.count()),
              "ms");
  reconnectTimer_ = clock_->CreateTimer();
  reconnectTimer_->Start([this] { OnReconnectTimer(); },
                         static_cast<uint64_t>(currentDelay_.count()), 0);
}

void Manager::OnReconnectTimer() {
  GuardCallback("RPC reconnect", [this] {
    status_ = Status::Connecting;
    reconnectTimer_.reset();  // a clock's timer may go in its own callback
    connection_->Connect(clientId_);
  });
}

void Manager::FlushReadyHandlers(const Response& response) {
  // The list is taken out first, so a callback that resets the manager neither disturbs this loop
  // nor causes a second call to the others.
  std::vector<ResponseCallback> waiting = std::exchange(readyHandlers_, {});
  for (ResponseCallback& callback : waiting) {
    callback(response);
  }
}

void Manager::PerformAfterReady(ResponseCallback callback) {
  if (!callback) {
    return;
  }
  SafeQueueWork(
      [this, callback = std::move(callback)]() mutable {
        // The status is read when the work runs, not when it was posted, so a link that changed in
        // between is judged by its current state.
        switch (status_) {
          case Status::Connecting:
            readyHandlers_.push_back(std::move(callback));
            break;
          case Status::Ready:
            // READY is stored whenever the status is ready.
            callback(readyReply_.value_or(Response::ReadyFailure("RPC manager is not ready")));
            break;
          case Status::Disconnected:
            callback(Response::ReadyFailure("RPC manager is disconnected"));
            break;
        }
      },
      "SafeQueueWork");
}

std::string Manager::RegisterReply(ResponseCallback callback) {
  // The first nonce is "0". Reset leaves the counter alone, so a late reply to an earlier link's
  // command cannot match a newer request.
  std::string nonce = DecimalText(nonce_++);
  handlers_[nonce].push_back(std::move(callback));
  return nonce;
}

void Manager::Request(std::string command, Json::Value args, std::optional<std::string> event,
                      ResponseCallback callback) {
  SafeQueueWork(
      [this, command = std::move(command), args = std::move(args), event = std::move(event),
       callback = std::move(callback)]() mutable {
        if (!callback) {
          callback = FailureLogger("RPC error handling request " + command);
        }
        Json::Value frame(Json::objectValue);
        frame["cmd"] = command;
        frame["args"] = std::move(args);
        if (event) {
          frame["evt"] = *event;
          // This nonce is sent but not filed, so the direct reply finds no handler in Route and is
          // only logged; the callback hears dispatches of the event.
          frame["nonce"] = DecimalText(nonce_++);
          handlers_[*event].push_back(std::move(callback));
        } else {
          frame["nonce"] = RegisterReply(std::move(callback));
        }
        SendFrame(std::move(frame));
      },
      "SafeQueueWork");
}

void Manager::Subscribe(std::string event, ResponseCallback callback) {
  SafeQueueWork(
      [this, event = std::move(event), callback = std::move(callback)]() mutable {
        if (callback) {
          // Filed before the frame goes out, so the first dispatch already finds it. Each call
          // sends its own SUBSCRIBE, even when the event has handlers.
          handlers_[event].push_back(std::move(callback));
        }
        if (event == "READY") {
          return;  // the app sends READY by itself after the handshake
        }
        Json::Value frame(Json::objectValue);
        frame["cmd"] = "SUBSCRIBE";
        frame["evt"] = event;
        frame["nonce"] = RegisterReply(FailureLogger("RPC error subscribing to event " + event));
        SendFrame(std::move(frame));
      },
      "SafeQueueWork");
}

void Manager::Unsubscribe(std::string event) {
  DISCORD_LOG(Verbose, "Unsubscribing from event: ", event);
  SafeQueueWork(
      [this, event = std::move(event)] {
        DISCORD_LOG(Verbose, "Removing handlers for event: ", event);
        // Removes every handler under this name, including those that Request filed with an event.
        handlers_.erase(event);
        Json::Value frame(Json::objectValue);
        frame["cmd"] = "UNSUBSCRIBE";
        frame["evt"] = event;
        frame["nonce"] =
            RegisterReply(FailureLogger("RPC error unsubscribing from event " + event));
        SendFrame(std::move(frame));
      },
      "SafeQueueWork");
}

void Manager::SetReadyCallback(std::function<void()> callback) {
  // Setting it on a link that is already ready does not call it; it first runs at the next READY.
  SafeQueueWork(
      [this, callback = std::move(callback)]() mutable { readyCallback_ = std::move(callback); },
      "SetReadyCallback");
}

void Manager::HandleMessage(Json::Value message) {
  SafeQueueWork([this, message = std::move(message)] { Route(message); }, "SafeQueueWork");
}

void Manager::Route(const Json::Value& message) {
  const bool isEvent = TextOf(JsonMember(message, "cmd")) == "DISPATCH";
  // A DISPATCH with "evt" of "ACTIVITY_JOIN" is looked up under that name, and a reply with nonce
  // "7" under "7".
  const std::string key = TextOf(JsonMember(message, isEvent ? "evt" : "nonce"));
  const auto found = handlers_.find(key);
  if (found == handlers_.end()) {
    DISCORD_LOG(Warning, "Unhandled RPC event: ", key, " ",
                SerializeJson(LoggingSeverity::Info, message));
    return;
  }
  const Response response(message);
  // A failed response is logged but still goes to its handlers, which have to check `successful`
  // themselves.
  if (!response.successful) {
    DISCORD_LOG(Error, "RPC error handling event ", response.evt, ": ", response.errorMessage, " (",
                response.errorCode, ")");
  }
  // A copy: handlers added meanwhile wait for the next message, and a handler may reset the
  // manager (which empties the map).
  const std::vector<ResponseCallback> callbacks = found->second;
  for (const ResponseCallback& callback : callbacks) {
    callback(response);
  }
  if (!isEvent) {
    DISCORD_LOG(Verbose, "Removing handlers for event: ", key);
    // Erased by key, not through `found`: a handler that reset the manager has emptied the map and
    // left that iterator invalid, while erasing an absent key does nothing.
    handlers_.erase(key);
  }
}

uint64_t Manager::ConnectedUserId() const { return connectedUser_ ? connectedUser_->id : 0; }

std::shared_ptr<const User> Manager::ConnectedUser() const { return connectedUser_; }

}  // namespace discord::rpc
