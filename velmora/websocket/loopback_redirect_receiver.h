// The small HTTP server on 127.0.0.1 that receives the browser's redirect at the end of a
// browser sign-in.
//
// It listens on a port that the system picks and answers each connection's one request, then
// closes that connection: a GET of "/callback" is answered by the owner's handler, anything else
// with "404 Not Found". StopListening refuses new connections at once while answers already
// under way finish; destruction closes everything. Loop thread only; the handler runs there.
#pragma once

#include <uv.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "common/uv/uv_handle.h"
#include "websocket/loopback_request.h"

namespace discord {

class LoopbackRedirectReceiver {
 public:
  struct Reply {
    // Without "HTTP/1.1 ", for example "302 Found".
    std::string status;
    // Sent as "Location" when not empty.
    std::string location;
    std::string body;
  };
  using Handler = std::function<Reply(const LoopbackRequest& request)>;

  LoopbackRedirectReceiver(uv_loop_t* loop, Handler callbackHandler);
  ~LoopbackRedirectReceiver();
  LoopbackRedirectReceiver(const LoopbackRedirectReceiver&) = delete;
  LoopbackRedirectReceiver& operator=(const LoopbackRedirectReceiver&) = delete;

  // Binds 127.0.0.1 on a free port and listens; the port, or -1 when that failed. `port` other
  // than 0 asks for that port (tests use it to make listening fail).
  int Listen(int port = 0);
  int Port() const { return port_; }
  bool IsListening() const { return listener_ != nullptr; }
  void StopListening();

 private:
  struct Connection;
  static void OnConnection(uv_stream_t* server, int status);
  static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
  static void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
  static void OnWritten(uv_write_t* request, int status);
  static void OnClosed(uv_handle_t* handle);
  void Answer(Connection& connection);
  void Close(Connection& connection);

  uv_loop_t* loop_;
  Handler callbackHandler_;
  std::unique_ptr<uv::UvTcp> listener_;
  int port_ = -1;
  std::set<Connection*> connections_;
};

}  // namespace discord
