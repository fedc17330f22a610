// One TCP connection on the loop whose bytes pass through two ByteRings.
//
// Connect resolves the host (libuv's worker pool) and tries its addresses until one connects,
// then starts reading. The addresses are taken in the resolver's order with the two families
// interleaved; an address that fails moves on to the next at once, and one that has not
// answered within kAttemptDelayMilliseconds gets company: the next attempt starts beside it,
// and the first to connect wins while the others are dropped. So a host whose first address
// refuses or never answers (an IPv6 route that goes nowhere) is still reached over another
// one. An owner that gives an attempt time-out has each attempt given up after that long, as if
// its address had refused; without one, an address that never answers is tried until the
// kernel gives up (minutes), and the owner's own time-out must end the wait. The connect fails,
// once, only when every address has failed or timed out. Socket reads land in the receive
// ring; reading pauses while it is full and resumes as soon as Read has taken bytes out. Write
// puts bytes into the send ring and keeps at most one socket write of the ring's oldest bytes
// under way. Nothing here allocates per read or write.
//
// A stream that breaks (a reset, whether a read or a write meets it) ends like one the peer
// ended: the listener hears it at once through OnReadable, EndOfStream() turns true, and
// StreamError() tells the two apart. The listener hears every event as the last thing the socket
// does in that call, so a listener may destroy the socket from inside any notification. Destroying
// the socket detaches a pending resolution, connect or write (their late completions only free
// themselves) and closes the handle. Loop thread only.
#pragma once

#include <uv.h>

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/uv/uv_handle.h"
#include "common/uv/uv_ops.h"
#include "websocket/byte_ring.h"

namespace discord {

class RingSocket {
 public:
  enum class ConnectResult { kConnected, kResolutionFailed, kConnectFailed };

  // How long an attempt runs alone before the next address is tried beside it.
  static constexpr uint64_t kAttemptDelayMilliseconds = 250;
  // No attempt time-out: an attempt lasts until its address answers or the kernel gives up.
  static constexpr uint64_t kUnboundedAttempts = 0;

  class Listener {
   public:
    // The resolution found an address; answering false stops here (the listener has handled
    // the failure and may already have destroyed the socket).
    virtual bool OnResolved() { return true; }
    // Once per Connect: an address connected, the resolution failed, or every address failed.
    virtual void OnConnected(ConnectResult result) = 0;
    // Bytes arrived in the receive ring, or the stream ended or broke.
    virtual void OnReadable() = 0;
    // A socket write completed: the send ring has room again.
    virtual void OnWritable() = 0;

   protected:
    ~Listener() = default;
  };

  // Each connect attempt is given up after `attemptTimeoutMilliseconds` unless that is
  // kUnboundedAttempts.
  RingSocket(uv_loop_t* loop, Listener* listener,
             uint64_t attemptTimeoutMilliseconds = kUnboundedAttempts);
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

  // No byte will arrive beyond those buffered: the peer ended the stream, or it broke.
  bool EndOfStream() const { return endOfStream_; }
  // The libuv error that broke the stream (UV_ECONNRESET, ...); 0 while it is whole and when the
  // peer ended it cleanly.
  int StreamError() const { return streamError_; }
  size_t Buffered() const { return receive_.Size(); }
  // "address:port" of the peer (IPv6 without brackets), or "" when unknown.
  std::string RemoteEndpoint() const;

 private:
  class Attempt;

  static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buffer);
  static void OnRead(uv_stream_t* stream, ssize_t count, const uv_buf_t* buffer);
  static void OnAttemptDelay(uv_timer_t* timer);

  void OnAddrInfo(int status, addrinfo* addresses);
  // Starts the attempt on the next address. It may end inside the call, and the listener may
  // then destroy the socket: callers touch nothing afterwards.
  void StartNextAttempt();
  void OnAttemptEnded(Attempt* attempt, int status);
  void OnWrite(int status);
  // Ends the stream with `error` and tells the listener.
  void Break(int error);
  void StartReading();
  void StartWrite();

  // The connected socket: the handle of the attempt that won; null until then.
  std::unique_ptr<uv::UvTcp> tcp_;
  Listener* listener_;
  uv::UvGetAddrInfo<RingSocket> resolve_{this, &RingSocket::OnAddrInfo};
  uv::UvRequest<RingSocket, uv_write_t> write_{this, &RingSocket::OnWrite};
  uv_loop_t* loop_;
  // The resolved addresses in the order they are tried, and the next one to try.
  std::vector<sockaddr_storage> addresses_;
  size_t nextAddress_ = 0;
  // Attempts under way.
  std::vector<std::unique_ptr<Attempt>> attempts_;
  uv::UvTimer attemptDelay_;
  uint64_t attemptTimeout_;
  size_t inFlight_ = 0;
  bool connected_ = false;
  bool reading_ = false;
  bool stopped_ = false;
  bool endOfStream_ = false;
  int streamError_ = 0;
  // The error of a socket write that failed, 0 while none has.
  int writeError_ = 0;
  // A socket write is being started: a failure reported inside it tells no one.
  bool writing_ = false;
  ByteRing send_;
  ByteRing receive_;
};

}  // namespace discord
