// websocketpp's transport on the library's loop: TCP through RingSocket, TLS for wss through
// TlsChannel, timers and deferred calls on the loop.
//
// websocketpp does the WebSocket protocol (handshake, framing and masking, ping and pong,
// close); this transport gives it sockets, timers and dispatch. Everything runs on the
// WebSocket client's loop thread. What websocketpp sees of failures:
//   - a host name that cannot be set for TLS, a failed resolution or a TCP connect that failed
//     on every address of the host, each address given kConnectAttemptMilliseconds to answer:
//     the connect completes with "endpoint not available" (5);
//   - the loop already gone when a connect starts: "operation canceled" (26);
//   - the peer ends the stream, or it breaks (a reset): a pending read, or the next read once
//     every buffered byte has been taken, completes with "end of file" (transport category, 7);
//   - a TLS handshake that fails (a rejected peer among them), a failed socket write: nothing;
//     the opening or closing handshake time-out (5,000 ms each), or the end of the stream that
//     the reads then see, ends the connection;
//   - a write that websocketpp queued before the shutdown and that runs after it: dropped, its
//     handler never called; nothing touches the connection's socket or TLS after the shutdown.
// Reads and writes that can be satisfied at once complete inside the call. A write completes
// once its bytes are in the send ring (or taken by TLS), not when they have left the machine.
#pragma once

#include <websocketpp/common/connection_hdl.hpp>
#include <websocketpp/concurrency/none.hpp>
#include <websocketpp/connection_base.hpp>
#include <websocketpp/endpoint_base.hpp>
#include <websocketpp/extensions/permessage_deflate/disabled.hpp>
#include <websocketpp/http/request.hpp>
#include <websocketpp/http/response.hpp>
#include <websocketpp/logger/levels.hpp>
#include <websocketpp/message_buffer/alloc.hpp>
#include <websocketpp/message_buffer/message.hpp>
#include <websocketpp/random/random_device.hpp>
#include <websocketpp/transport/base/connection.hpp>
#include <websocketpp/transport/base/endpoint.hpp>
#include <websocketpp/uri.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/uv/threaded_event_loop.h"
#include "common/uv/uv_handle.h"
#include "websocket/ring_socket.h"
#include "websocket/tls_channel.h"

namespace discord::websock {

// websocketpp's logger: writes one channel only ("fail" for the access log, "fatal" for the
// error log) to the library log as "websocketpp: " and the message; every other channel is
// dropped.
class UvSdkLogger {
 public:
  using level = websocketpp::log::level;
  using hint = websocketpp::log::channel_type_hint::value;

  explicit UvSdkLogger(hint channelType);
  UvSdkLogger(level, hint channelType) : UvSdkLogger(channelType) {}

  void set_channels(level) {}
  void clear_channels(level) {}
  void write(level channel, const std::string& message);
  void write(level channel, const char* message);
  bool static_test(level channel) const { return (channel & written_) != 0; }
  bool dynamic_test(level channel) const { return (channel & written_) != 0; }

 private:
  level written_;
  bool access_;
};

struct transport_config {
  using concurrency_type = websocketpp::concurrency::none;
  using alog_type = UvSdkLogger;
  using elog_type = UvSdkLogger;
  using request_type = websocketpp::http::parser::request;
  using response_type = websocketpp::http::parser::response;
};

class UvConnection;

// A one-shot timer of a connection; cancel() stops it for good. Its callback runs only while
// the connection still exists.
class TimerWrapper {
 public:
  TimerWrapper(uv_loop_t* loop, websocketpp::transport::timer_handler callback,
               std::weak_ptr<UvConnection> connection);
  void Start(uint64_t milliseconds);
  void cancel();

 private:
  static void OnTimer(uv_timer_t* timer);

  uv::UvTimer timer_;
  websocketpp::transport::timer_handler callback_;
  std::weak_ptr<UvConnection> connection_;
};

class UvConnection : public std::enable_shared_from_this<UvConnection>,
                     private RingSocket::Listener {
 public:
  using type = UvConnection;
  using ptr = std::shared_ptr<UvConnection>;
  using concurrency_type = transport_config::concurrency_type;
  using alog_type = transport_config::alog_type;
  using elog_type = transport_config::elog_type;
  using scoped_lock_type = concurrency_type::scoped_lock_type;
  using mutex_type = concurrency_type::mutex_type;
  using timer_ptr = std::shared_ptr<TimerWrapper>;

  // How long one TCP connect attempt may go unanswered before its address is given up. An
  // address that drops the handshake (a firewall, an IPv6 route that goes nowhere) would
  // otherwise hold the connection for the kernel's two minutes, with no time-out of
  // websocketpp's running yet.
  static constexpr uint64_t kConnectAttemptMilliseconds = 5000;

  UvConnection(bool isServer, const std::shared_ptr<alog_type>& alog,
               const std::shared_ptr<elog_type>& elog);
  ~UvConnection();

  ptr get_shared() { return shared_from_this(); }
  void set_secure(bool) {}
  bool is_secure() const { return secure_; }
  std::string get_remote_endpoint() const;
  timer_ptr set_timer(long milliseconds, websocketpp::transport::timer_handler handler);

  // Called by UvEndpoint.
  void SetLoop(const std::shared_ptr<uv::ThreadedEventLoop>& loop, SSL_CTX* context);
  void Connect(const websocketpp::uri_ptr& address,
               websocketpp::transport::connect_handler handler);
  // Runs `handler` in a later task on the loop, never inside the call (at once when the loop is
  // gone). websocketpp defers its own work through it; so does WebSocketConnection.
  std::error_code dispatch(websocketpp::transport::dispatch_handler handler);

 protected:
  // websocketpp's side of the transport.
  void init(websocketpp::transport::init_handler handler);
  //
  // websocketpp hands the handlers of frame reads and writes over as its own members (lvalues
  // that live as long as the connection, which this transport is part of): those are borrowed,
  // not copied, so a steady stream of frames allocates nothing per read or write. Handlers made
  // for one call (the opening handshake's) arrive as temporaries and are kept by value.
  void async_read_at_least(size_t minimum, char* buffer, size_t length,
                           websocketpp::transport::read_handler& handler);
  void async_read_at_least(size_t minimum, char* buffer, size_t length,
                           websocketpp::transport::read_handler&& handler);
  void async_write(const char* bytes, size_t length, websocketpp::transport::write_handler handler);
  void async_write(const std::vector<websocketpp::transport::buffer>& buffers,
                   websocketpp::transport::write_handler& handler);
  void async_write(const std::vector<websocketpp::transport::buffer>& buffers,
                   websocketpp::transport::write_handler&& handler);
  void set_handle(websocketpp::connection_hdl handle) { handle_ = std::move(handle); }
  void async_shutdown(websocketpp::transport::shutdown_handler handler);

 private:
  void OnConnected(RingSocket::ConnectResult result) override;
  void OnReadable() override;
  void OnWritable() override;
  void CompleteConnect(const std::error_code& error);
  // One handshake step while it is not done; true once it is.
  bool HandshakeReady();
  // Bytes available now (0 when none); `ended` tells whether no more can ever come.
  size_t ReadNow(char* out, size_t length, bool* ended);
  // `borrowed` when websocketpp's own member is the handler, else `owned`.
  void StartRead(size_t minimum, char* buffer, size_t length,
                 websocketpp::transport::read_handler* borrowed,
                 websocketpp::transport::read_handler owned);
  void StartWrite(const std::vector<websocketpp::transport::buffer>& buffers,
                  websocketpp::transport::write_handler* borrowed,
                  websocketpp::transport::write_handler owned);
  bool ReadPending() const { return readBorrowed_ != nullptr || readHandler_ != nullptr; }
  bool WritePending() const { return writeBorrowed_ != nullptr || writeHandler_ != nullptr; }
  void CompleteRead(const std::error_code& error, size_t count);
  void CompleteWrite();
  void CheckQueuedIo();
  void ProcessWriteBuffers();
  template <typename Handlers>
  void ReleaseLater(Handlers handlers);

  std::weak_ptr<uv::ThreadedEventLoop> loop_;
  std::unique_ptr<RingSocket> socket_;
  std::unique_ptr<TlsChannel> tls_;
  websocketpp::uri_ptr address_;
  bool secure_ = false;
  websocketpp::connection_hdl handle_;
  websocketpp::transport::connect_handler connectHandler_;
  websocketpp::transport::read_handler readHandler_;
  websocketpp::transport::read_handler* readBorrowed_ = nullptr;
  websocketpp::transport::write_handler writeHandler_;
  websocketpp::transport::write_handler* writeBorrowed_ = nullptr;
  std::shared_ptr<alog_type> alog_;
  std::shared_ptr<elog_type> elog_;
  char* readPosition_ = nullptr;
  size_t readRoom_ = 0;
  size_t readSoFar_ = 0;
  size_t readMinimum_ = 0;
  std::vector<websocketpp::transport::buffer> pendingWrites_;
  size_t pendingIndex_ = 0;
  size_t pendingOffset_ = 0;
};

class UvEndpoint {
 public:
  using type = UvEndpoint;
  using ptr = std::shared_ptr<UvEndpoint>;
  using concurrency_type = transport_config::concurrency_type;
  using alog_type = transport_config::alog_type;
  using elog_type = transport_config::elog_type;
  using transport_con_type = UvConnection;
  using transport_con_ptr = UvConnection::ptr;

  UvEndpoint();

  void set_secure(bool) {}
  bool is_secure() const { return true; }
  // Set once, right after construction, before any connection is made.
  void SetLoop(std::shared_ptr<uv::ThreadedEventLoop> loop) { loop_ = std::move(loop); }

 protected:
  void init_logging(const std::shared_ptr<alog_type>&, const std::shared_ptr<elog_type>&) {}
  void async_connect(transport_con_ptr connection, websocketpp::uri_ptr address,
                     websocketpp::transport::connect_handler handler);
  std::error_code init(transport_con_ptr connection);

 private:
  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  SslContextPtr context_;
};

// The library's websocketpp configuration: a client over UvEndpoint with websocketpp's default
// limits and time-outs.
struct libuv_config {
  using type = libuv_config;
  using concurrency_type = transport_config::concurrency_type;
  using request_type = transport_config::request_type;
  using response_type = transport_config::response_type;
  using message_type =
      websocketpp::message_buffer::message<websocketpp::message_buffer::alloc::con_msg_manager>;
  using con_msg_manager_type = websocketpp::message_buffer::alloc::con_msg_manager<message_type>;
  using endpoint_msg_manager_type =
      websocketpp::message_buffer::alloc::endpoint_msg_manager<con_msg_manager_type>;
  using alog_type = UvSdkLogger;
  using elog_type = UvSdkLogger;
  using rng_type = websocketpp::random::random_device::int_generator<uint32_t, concurrency_type>;
  using transport_type = UvEndpoint;
  using endpoint_base = websocketpp::endpoint_base;
  using connection_base = websocketpp::connection_base;

  static const long timeout_open_handshake = 5000;
  static const long timeout_close_handshake = 5000;
  static const long timeout_pong = 5000;
  static const int client_version = 13;
  static const websocketpp::log::level elog_level = websocketpp::log::elevel::fatal;
  static const websocketpp::log::level alog_level = websocketpp::log::alevel::fail;
  static const size_t connection_read_buffer_size = 16384;
  static const bool drop_on_protocol_error = false;
  static const bool silent_close = false;
  static const size_t max_message_size = 32000000;
  static const size_t max_http_body_size = 32000000;
  static const bool enable_multithreading = false;
  static const bool enable_extensions = true;  // websocketpp's default; deflate itself is off

  struct permessage_deflate_config {};
  using permessage_deflate_type =
      websocketpp::extensions::permessage_deflate::disabled<permessage_deflate_config>;
};

}  // namespace discord::websock
