// The byte-level link to the Discord desktop app's local socket.
//
// Connect finds the socket (rpc_socket_path.h), trying the indices from the first one up to 9,
// and accepts a peer only when it runs under our own user id: the socket folders can be shared
// on this system. On a connect it queues the handshake, which is therefore always the first
// frame on a fresh socket, and starts reading. Frames are written strictly one at a time in
// queue order; received bytes are cut back into frames and each RPC message is handed to the
// message handler. The connection knows nothing of commands or replies and logs nothing; its
// single owner (the RPC manager) sets the four handlers once, right after construction.
//
// Outcomes reach the handlers on the loop thread, from libuv callbacks; a handler may call back
// into the connection at once (queue a frame, start a new attempt):
//   connect handler  0 once connected; a negative libuv status once the last index failed, the
//                    peer was refused (UV_EACCES) or the path does not fit a socket address
//                    (UV_ENAMETOOLONG, reported before Connect returns). Never called for an
//                    attempt that a new attempt replaced.
//   close handler    the "code" of the last close frame since Connect (0 without one, -4095
//                    for a negative one) at end of stream, and likewise at a read error, which
//                    ends the link the same way. Reading stops; the socket stays until the next
//                    attempt or destruction.
//   write handler    every write's status; a failed frame stays at the head of the queue and
//                    goes out with the next write. SIGPIPE is blocked on the loop thread, so a
//                    write to an app that just went away fails with UV_EPIPE here.
//   message handler  each opcode 1 frame whose payload is JSON.
//
// Every new attempt replaces the socket and starts from a clean slate: a connect or write still
// in flight on the old socket is detached (it finishes without calling anybody), and frames not
// yet written and bytes not yet decoded are dropped, since they belong to the old stream.
//
// Loop thread only, construction and destruction included.
#pragma once

#include <json/json.h>
#include <uv.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "common/uv/threaded_event_loop.h"
#include "common/uv/uv_handle.h"
#include "common/uv/uv_ops.h"
#include "websocket/rpc/rpc_frame.h"
#include "websocket/rpc/rpc_socket_path.h"

namespace discord::rpc {

class Connection {
 public:
  struct Frame {
    FrameHeader header;  // opcode and text length, little-endian: the bytes on the wire
    std::string text;
  };

  // `environment` is read at each Connect and ConnectIndex.
  explicit Connection(std::shared_ptr<uv::ThreadedEventLoop> loop,
                      EnvironmentLookup environment = &ProcessEnvironment);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Stores the client id for the handshake, resets the close code and tries the sockets from
  // the first index.
  void Connect(uint64_t clientId);
  // One attempt at one socket name; a failure below index 9 tries the next one.
  void ConnectIndex(int32_t index);

  void SendHandshake();
  // Writes `value` in compact form (members in key order, one closing line feed that the
  // length counts) as a frame with `opcode`.
  void SendRpcFrame(Opcode opcode, const Json::Value& value);

  int32_t SocketIndex() const { return socketIndex_; }
  int32_t CloseCode() const { return closeCode_; }
  size_t QueuedFrames() const { return sendQueue_.size(); }

  std::function<void(int32_t status)> connectHandler;
  std::function<void(int32_t code)> closeHandler;
  std::function<void(int32_t status)> writeHandler;
  std::function<void(const Json::Value& message)> messageHandler;

 private:
  using ConnectRequest = uv::UvRequest<Connection, uv_connect_t>;
  using WriteRequest = uv::UvRequest<Connection, uv_write_t>;

  void TrySend();
  void OnConnect(int status);
  void ConnectCompleted(int status);
  void OnWrite(int status);
  void WriteCompleted(int status);
  static void OnReadStatic(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer);
  void OnRead(ssize_t count, const uv_buf_t* buffer);
  void TryDecode();
  void EndOfLink();
  bool PeerIsOurUser() const;

  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  EnvironmentLookup environment_;
  std::unique_ptr<uv::UvPipe> pipe_;
  bool connected_ = false;  // the current pipe completed its connect and was accepted
  FrameReader reader_;
  uint64_t clientId_ = 0;
  int32_t socketIndex_ = 0;
  int32_t closeCode_ = 0;
  // Bumped by every attempt, so a handler that started a new one is noticed on return.
  uint64_t attempt_ = 0;
  std::deque<Frame> sendQueue_;
  std::unique_ptr<ConnectRequest> connectRequest_;
  std::unique_ptr<WriteRequest> writeRequest_;
};

}  // namespace discord::rpc
