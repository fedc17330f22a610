// The browser sign-in's redirect receiver: HTTP on 127.0.0.1 at a port the system picks.
//
// Every connection may carry one request. GET "/callback" is answered "302 Found" to the
// address the handler gives for the redirect's query; any other path or method is answered
// "404 Not Found". A request that does not read (see RedirectRequestReader) and a connection that
// sends nothing complete within ten seconds are closed without an answer. At most sixteen
// connections are open at a time: a new one takes the place of the oldest that has not sent its
// request yet, so connections held open idle never keep the browser's redirect out; only when
// all sixteen are being answered is the new one closed. Each answered connection closes once its
// answer is written.
//
// Loop thread only. The handler runs on the loop thread and may call Stop (not destroy the
// server). Stop closes the listening socket at once; connections still open finish their answer.
// Destruction closes everything.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>

#include "websocket/auth/redirect_request.h"

namespace discord::auth {

class LoopbackRedirectServer {
 public:
  // Answers the "Location" of the redirect's answer.
  using RedirectHandler = std::function<std::string(const RedirectQuery& query)>;

  static constexpr size_t kMaximumConnections = 16;
  static constexpr uint64_t kConnectionTimeoutMilliseconds = 10000;

  LoopbackRedirectServer(uv_loop_t* loop, RedirectHandler handler);
  ~LoopbackRedirectServer();
  LoopbackRedirectServer(const LoopbackRedirectServer&) = delete;
  LoopbackRedirectServer& operator=(const LoopbackRedirectServer&) = delete;

  // Starts listening; the port, or -1 when no socket could listen (a later call tries again).
  int Listen();
  bool Listening() const { return listener_ != nullptr; }
  int Port() const { return port_; }
  void Stop();

 private:
  struct Connection;

  static void OnConnection(uv_stream_t* listener, int status);
  static void OnAllocate(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer);
  static void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buffer);
  static void OnWritten(uv_write_t* request, int status);
  static void OnTimeout(uv_timer_t* timer);
  static void OnClosed(uv_handle_t* handle);

  void Answer(Connection& connection);
  void Close(Connection& connection);
  // Closes the oldest connection still waiting for its request; false when there is none.
  bool DropOldestIdle();

  uv_loop_t* loop_;
  RedirectHandler handler_;
  uv_tcp_t* listener_ = nullptr;
  int port_ = -1;
  // In the order they were accepted.
  std::list<Connection*> connections_;
};

}  // namespace discord::auth
