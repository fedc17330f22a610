// The library's network client (one per chat client): WebSocket connections through websocketpp
// over the loop's own transport, and the HTTP client.
//
// WebSocketConnection turns websocketpp's handlers into five events: onMessage (a whole text
// message), onBinaryMessage (an owned copy of a binary message), onOpen, onClose (at most once:
// its listeners are taken out as it fires) and onFail (the connection ended before it opened;
// onClose follows at once). A connection either opens, carries messages and closes, or fails
// and closes. Ping, pong and close frames fire no message event. Everything, listeners
// included, runs on the client's loop thread; a listener may drop the connection.
#pragma once

#include <websocketpp/client.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "common/event.h"
#include "common/uv/threaded_event_loop.h"
#include "websocket/http_client_llhttp.h"
#include "websocket/http_request.h"
#include "websocket/owned_data.h"
#include "websocket/websocketpp_uv.h"

namespace discord {

enum class WebSocketState : int32_t { Connecting = 0, Open = 1, Closing = 2, Closed = 4 };

template <typename T>
class WebSocketConnectionBase {
 public:
  Event<const std::string&> onMessage;
  Event<OwnedData&> onBinaryMessage;
  Event<> onOpen;
  Event<> onClose;
  Event<> onFail;

  // A text message; websocketpp's error (invalid state when not open) or success.
  std::error_code Send(std::string_view text) { return Self().SendImpl(text); }
  std::error_code SendBinary(OwnedData data) { return Self().SendBinaryImpl(std::move(data)); }
  // Close code 1000 unless given; the reason is cut at its first zero byte and to 123 bytes.
  // A connection still connecting (TCP connect, TLS handshake or opening handshake under way)
  // is ended in a later task instead, without a word to the peer: it fails and closes, and
  // RemoteCloseCode then answers the code asked for. Does nothing once closing or closed.
  void Close(std::string_view reason, std::optional<uint16_t> code = std::nullopt) {
    Self().CloseImpl(reason, code);
  }
  WebSocketState State() const { return Self().stateImpl(); }
  // The code of the peer's close frame; 1006 until one has arrived (but see Close).
  uint16_t RemoteCloseCode() const { return Self().remoteCloseCodeImpl(); }

 protected:
  // Takes the listeners out of onClose and runs them once each.
  void FireClose() {
    for (auto& slot : onClose.TakeSlots()) {
      slot.listener();
    }
  }

 private:
  T& Self() { return static_cast<T&>(*this); }
  const T& Self() const { return static_cast<const T&>(*this); }
};

class WebSocketConnection final : public WebSocketConnectionBase<WebSocketConnection>,
                                  public std::enable_shared_from_this<WebSocketConnection> {
 public:
  using Endpoint = websocketpp::client<websock::libuv_config>;

  // A null `connection` stands for an address that could not be used: started, it fails.
  explicit WebSocketConnection(Endpoint::connection_ptr connection);
  // Takes the handlers off first, so no listener runs from here on; a connection that has not
  // ended is dropped without a close handshake.
  ~WebSocketConnection();
  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  std::error_code SendImpl(std::string_view text);
  std::error_code SendBinaryImpl(OwnedData data);
  void CloseImpl(std::string_view reason, std::optional<uint16_t> code);
  WebSocketState stateImpl() const;
  uint16_t remoteCloseCodeImpl() const;

 private:
  friend class WebSocketClient;
  void InstallHandlers();
  void OnFailed();
  // The deferred half of a Close asked for while connecting.
  void EndBeforeOpen(uint16_t code, const std::string& reason);

  Endpoint::connection_ptr connection_;
  // The code of a Close that ended the connection before it opened.
  std::optional<uint16_t> closedBeforeOpen_;
};

class WebSocketClient {
 public:
  static constexpr int32_t kDefaultHttpTimeoutMilliseconds = 30000;
  static constexpr const char* kUserAgent = "WebSocket++/0.8.3-dev";

  // On the loop thread of `loop`.
  explicit WebSocketClient(std::shared_ptr<uv::ThreadedEventLoop> loop);
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // A new connection to `url` (ws, wss, http or https); nothing goes on the network yet.
  std::shared_ptr<WebSocketConnection> CreateConnectionImpl(const std::string& url, bool unused);
  // Starts it; the outcome arrives through its events, never inside this call.
  void ConnectImpl(const std::shared_ptr<WebSocketConnection>& connection);
  // Queues the request on the HTTP client with the time-out in force now.
  void ExecuteHttpRequestImpl(std::unique_ptr<http::HttpRequestBase> request);

  // Any thread.
  void SetHttpTimeout(int32_t milliseconds) { httpTimeout_.store(milliseconds); }
  int32_t HttpTimeout() const { return httpTimeout_.load(); }

 private:
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  std::atomic<int32_t> httpTimeout_{kDefaultHttpTimeoutMilliseconds};
  WebSocketConnection::Endpoint endpoint_;
  HttpClient httpClient_;
};

}  // namespace discord
