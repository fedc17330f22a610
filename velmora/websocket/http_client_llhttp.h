// The library's HTTP/1.1 client, on the chat client's loop thread.
//
// Requests run strictly one at a time, in hand-over order; each gets a fresh resolution, a
// fresh TCP connection (to the first address of the host that accepts, see RingSocket) and, for
// https, a fresh TLS handshake with server name indication whose peer is judged by
// SetupSSLCertificates. The client adds no header of its own: it sends what
// HttpRequestBase::Serialize gives, then the body. Each request is bounded by the time-out in
// force when it starts, from before the resolution to the last byte of the response. Interim
// answers (1xx but 101) are read past: the response is the final one behind them.
//
// Every request completes exactly once: with the response, or with status 0 and one of
// "Invalid request header" (its head would break a line, see HasSafeHead: nothing is sent, not
// even a connection is made), "Host resolution failed", "Certificate validation failed",
// "Connection failed", "TLS Handshake Error", "Connection lost" (the connection broke, a reset
// among them, while the request was being sent or its response read: at once, and the service
// may have acted on the request), "Request timed out"; a failure carries the headers received
// so far and no body. Once a response is complete its connection is closed at once, so nothing
// more the server sends can reach a later request. A request's callback may hand over another
// request, which queues behind, or destroy the client.
// Destroying the client drops every queued request without calling its callback.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/uv/threaded_event_loop.h"
#include "websocket/http_headers.h"
#include "websocket/http_request.h"
#include "websocket/http_response.h"
#include "websocket/llhttp_adapter.h"
#include "websocket/ring_socket.h"
#include "websocket/tls_channel.h"
#include "websocket/uv_timeout_manager.h"

namespace discord {

class HttpClient final : private RingSocket::Listener {
 public:
  // The most body bytes a response may carry, as websocketpp allows a WebSocket message: a
  // larger body is refused like malformed bytes, and its time-out ends the request.
  static constexpr size_t kMaxBodyBytes = 32000000;

  // On the loop thread of `loop`.
  HttpClient(std::shared_ptr<uv::ThreadedEventLoop> loop, int32_t timeoutMilliseconds);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  void Send(std::unique_ptr<http::HttpRequestBase> request);
  // Applies to requests that start afterwards.
  void SetTimeout(int32_t milliseconds) { timeout_ = milliseconds; }

 private:
  enum class IoState { kIdle, kConnecting, kHandshake, kSendHead, kSendBody, kReadResponse };

  void SendFirst();
  bool OnResolved() override;
  void OnConnected(RingSocket::ConnectResult result) override;
  void OnReadable() override { ProcessIo(); }
  void OnWritable() override { ProcessIo(); }
  void ProcessIo();
  // Sends what is left of `bytes` from sent_; true once all of it is out.
  bool SendPart(const uint8_t* bytes, size_t count);
  void ReadResponse();
  // Fails the request when its connection broke.
  void FailIfBroken();
  // True when the bytes completed the response (the connection is gone then).
  bool Parse(const uint8_t* bytes, size_t count);
  void Finish();
  void CompleteWithResponse();
  void CompleteWithError(const std::string& error);
  void Complete(http::HttpResponse response);
  void CloseConnection();

  static int OnHeaderField(llhttp::llhttp_t* parser, const char* at, size_t length);
  static int OnHeaderValue(llhttp::llhttp_t* parser, const char* at, size_t length);
  static int OnHeaderValueComplete(llhttp::llhttp_t* parser);
  static int OnHeadersComplete(llhttp::llhttp_t* parser);
  static int OnBody(llhttp::llhttp_t* parser, const char* at, size_t length);
  static int OnMessageComplete(llhttp::llhttp_t* parser);

  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  int32_t timeout_;
  IoState state_ = IoState::kIdle;
  SslContextPtr context_;
  UvTimeoutManager timer_;
  llhttp::llhttp_settings_t settings_;
  llhttp::llhttp_t parser_;
  bool responseComplete_ = false;
  std::unique_ptr<RingSocket> socket_;
  std::unique_ptr<TlsChannel> tls_;
  std::string head_;
  size_t sent_ = 0;
  HeaderMap headers_;
  std::vector<uint8_t> body_;
  std::string headerName_;
  std::string headerValue_;
  std::deque<std::unique_ptr<http::HttpRequestBase>> queue_;
  // Cleared by the destructor: tells a completion whether its callback destroyed the client.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::array<uint8_t, ByteRing::kCapacity> scratch_;
};

}  // namespace discord
