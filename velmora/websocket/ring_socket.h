// One TCP connection on the loop whose bytes pass through two ByteRings.
//
// Connect resolves the host (libuv's worker pool), connects to the first address only and
// starts reading. Socket reads land in the receive ring; reading pauses while it is full and
// resumes as soon as Read has taken bytes out. Write puts bytes into the send ring and keeps at
// most one socket write of the ring's oldest bytes under way. Nothing here allocates per read
// or write.
//
// The listener hears every event as the last thing the socket does in that call, so a listener
// may destroy the socket from inside any notification. Destroying the socket detaches a pending
// resolution, connect or write (their late completions only free themselves) and closes the
// handle. Loop thread only.
#pragma once

#include <uv.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/uv/uv_handle.h"
#include "common/uv/uv_ops.h"
#include "websocket/byte_ring.h"

namespace discord {

class RingSocket {
 public:
  enum class ConnectResult { kConnected, kResolutionFailed, kConnectFailed };

  class Listener {
   public:
    // The resolution found an address; answering false stops here (the listener has handled
    // the failure and may already have destroyed the socket).
    virtual bool OnResolved() { return true; }
    virtual void OnConnected(ConnectResult result) = 0;
    // Bytes arrived in the receive ring, or the peer ended the stream.
    virtual void OnReadable() = 0;
    // A socket write completed: the send ring has room again.
    virtual void OnWritable() = 0;

   protected:
    ~Listener() = default;
  };

  RingSocket(uv_loop_t* loop, Listener* listener);
  ~RingSocket();
  RingSocket(const RingSocket&) = delete;
  RingSocket& operator=(const RingSocket&) = delete;

  // Once per socket.
  void Connect(const std::string& host, const std::string& port);

  // Takes as many bytes as the send ring has room for and answers the count (0 when full).
  size_t Write(const uint8_t* bytes, size_t count);
  // Takes up to `count` received bytes out and answers the count (0 when none is buffered).
  size_t Read(uint8_t* out, size_t count);
  // Stops reading for good: later bytes stay in the kernel and are never seen.
  void StopReading();

  bool EndOfStream() const { return endOfStream_; }
  size_t Buffered() const { return receive_.Size(); }
  // "address:port" of the peer (IPv6 without brackets), or "" when unknown.
  std::string RemoteEndpoint() const;

 private:
  static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer);
  static void OnRead(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer);

  void OnAddrInfo(int status, addrinfo* addresses);
  void OnConnect(int status);
  void OnWrite(int status);
  void StartReading();
  void StartWrite();

  uv::UvTcp tcp_;
  Listener* listener_;
  uv::UvGetAddrInfo<RingSocket> resolve_{this, &RingSocket::OnAddrInfo};
  uv::UvRequest<RingSocket, uv_connect_t> connect_{this, &RingSocket::OnConnect};
  uv::UvRequest<RingSocket, uv_write_t> write_{this, &RingSocket::OnWrite};
  uv_loop_t* loop_;
  size_t inFlight_ = 0;
  bool connected_ = false;
  bool reading_ = false;
  bool stopped_ = false;
  bool endOfStream_ = false;
  ByteRing send_;
  ByteRing receive_;
};

}  // namespace discord
