// A TLS client connection whose encrypted bytes pass through a RingSocket's rings.
//
// All TLS connections of the library share one process-wide custom BIO method, made on first
// use. Its read takes from the socket's receive ring and asks OpenSSL to retry when the ring is
// empty (end of file once the peer has ended the stream); its write puts bytes into the send
// ring and asks for a retry when the ring is full. So Handshake, Write and Read never block:
// they answer "wait", and the owner calls them again on the next socket event. Loop thread
// only.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace discord {

class RingSocket;

struct SslCtxDeleter {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContextPtr = std::unique_ptr<SSL_CTX, SslCtxDeleter>;

// A context with the generic TLS method, OpenSSL's default versions and ciphers, and the
// library's peer verification. Null when OpenSSL cannot make one.
SslContextPtr MakeClientContext();

class TlsChannel {
 public:
  enum class Step { kDone, kWait, kFailed };

  // `socket` must outlive the channel.
  TlsChannel(SSL_CTX* context, RingSocket* socket);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // Sets server name indication and the name the certificate must carry; false when either
  // cannot be set (no connection, a name TLS cannot carry).
  bool SetHost(const std::string& host);

  // One handshake step; kFailed on a TLS protocol error (a rejected peer among them), whose
  // details TakeErrors then gives.
  Step Handshake();
  bool HandshakeDone() const { return done_; }

  // Writes all of the bytes as TLS records, or nothing: a result below 1 means "call again with
  // the same bytes later".
  int Write(const uint8_t* bytes, size_t count);
  // Above 0: the bytes read. Otherwise see PeerClosed.
  int Read(uint8_t* out, size_t count);
  // After a Read below 1: the peer closed TLS, or ended the stream with nothing left to read.
  bool PeerClosed(int readResult) const;

  // The queued OpenSSL errors, oldest first, as "file:line code" with ": text" when the entry
  // carries text; the queue is emptied.
  static std::vector<std::string> TakeErrors();

 private:
  SSL* ssl_ = nullptr;
  RingSocket* socket_;
  bool done_ = false;
};

}  // namespace discord
