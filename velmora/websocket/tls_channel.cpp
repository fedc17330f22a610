/*
 * Runs the client side of TLS over a RingSocket without blocking. OpenSSL reads and writes through
 * a custom BIO whose callbacks use the socket's rings and ask for a retry when a ring is empty or
 * full. The caller sets the host, repeats Handshake until it is done, and only then uses Read and
 * Write. PeerClosed interprets a read that gave nothing, and TakeErrors collects what OpenSSL
 * queued.
 */
#include "websocket/tls_channel.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "websocket/certificate_utils.h"
#include "websocket/ring_socket.h"

namespace discord {
namespace {

RingSocket* SocketOf(BIO* bio) { return static_cast<RingSocket*>(BIO_get_data(bio)); }

// May take only part: of 1000 bytes the ring might accept 600, and OpenSSL then offers the other
// 400. When none fit, the retry flag turns the -1 into a wait instead of a failure.
int BioWrite(BIO* bio, const char* bytes, int count) {
  BIO_clear_retry_flags(bio);
  RingSocket* socket = SocketOf(bio);
  if (socket == nullptr || count <= 0) {
    return -1;
  }
  const size_t taken =
      socket->Write(reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(count));
  if (taken == 0) {
    BIO_set_retry_write(bio);
    return -1;
  }
  return static_cast<int>(taken);
}

int BioRead(BIO* bio, char* out, int count) {
  BIO_clear_retry_flags(bio);
  RingSocket* socket = SocketOf(bio);
  if (socket == nullptr || count <= 0) {
    return -1;
  }
  const size_t taken = socket->Read(reinterpret_cast<uint8_t*>(out), static_cast<size_t>(count));
  if (taken > 0) {
    return static_cast<int>(taken);
  }
  // Checked only after an empty read, so bytes that arrived before the end are still delivered.
  if (socket->EndOfStream()) {
    return 0;
  }
  // Without the retry flag OpenSSL would take the empty ring for a broken connection.
  BIO_set_retry_read(bio);
  return -1;
}

long BioControl(BIO* bio, int command, long, void*) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      // OpenSSL flushes during the handshake and takes 0 as a failure; written bytes are already
      // in the ring.
      return 1;
    case BIO_CTRL_EOF: {
      // Must answer 0 while the stream is open, or a read from an empty ring ends the handshake.
      RingSocket* socket = SocketOf(bio);
      return socket != nullptr && socket->EndOfStream() && socket->Buffered() == 0 ? 1 : 0;
    }
    default:
      // 0 for everything else: OpenSSL reads some answers (kernel TLS offload) as booleans.
      return 0;
  }
}

BIO_METHOD* RingBioMethod() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL refuses a method without a name.
    method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velmora ring");
    if (method != nullptr) {
      BIO_meth_set_write(method, &BioWrite);
      BIO_meth_set_read(method, &BioRead);
      BIO_meth_set_ctrl(method, &BioControl);
    }
  });
  return method;
}

}  // namespace

SslContextPtr MakeClientContext() {
  SslContextPtr context(SSL_CTX_new(TLS_method()));
  if (context != nullptr) {
    websock::SetupSSLCertificates(context.get());
  }
  return context;
}

// The socket is borrowed and must outlive the channel. If any piece cannot be made, ssl_ is null
// and the other methods report failure.
TlsChannel::TlsChannel(SSL_CTX* context, RingSocket* socket) : socket_(socket) {
  BIO_METHOD* method = RingBioMethod();
  if (context == nullptr || method == nullptr) {
    return;
  }
  ssl_ = SSL_new(context);
  BIO* bio = BIO_new(method);
  if (ssl_ == nullptr || bio == nullptr) {
    BIO_free(bio);
    SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  BIO_set_data(bio, socket_);
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl_, bio, bio);  // one object for both directions; the connection owns it
  SSL_set_connect_state(ssl_);
}

TlsChannel::~TlsChannel() { SSL_free(ssl_); }

// Call before Handshake, because the name goes out in its first message. A host with an embedded
// NUL is refused, since the C string would end early: size 4 against length 2 for "ab", NUL, "c".
bool TlsChannel::SetHost(const std::string& host) {
  if (ssl_ == nullptr || host.size() != std::char_traits<char>::length(host.c_str())) {
    return false;
  }
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  X509_VERIFY_PARAM_set_hostflags(param, 0);
  return SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1 &&
         X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

TlsChannel::Step TlsChannel::Handshake() {
  if (done_) {
    return Step::kDone;
  }
  if (ssl_ == nullptr) {
    return Step::kFailed;
  }
  // SSL_get_error also looks at this thread's error queue, so a leftover entry would make a mere
  // wait look like a failure.
  ERR_clear_error();
  const int result = SSL_connect(ssl_);
  if (result > 0) {
    done_ = true;
    return Step::kDone;
  }
  const int error = SSL_get_error(ssl_, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    return Step::kWait;
  }
  // A protocol error, or the stream ended in the middle of the handshake.
  return error == SSL_ERROR_SSL || socket_->EndOfStream() ? Step::kFailed : Step::kWait;
}

int TlsChannel::Write(const uint8_t* bytes, size_t count) {
  if (ssl_ == nullptr || !done_) {
    return -1;
  }
  ERR_clear_error();
  // A count above INT_MAX is cut to it, so the caller must go by the returned number.
  return SSL_write(ssl_, bytes, static_cast<int>(std::min<size_t>(count, INT_MAX)));
}

int TlsChannel::Read(uint8_t* out, size_t count) {
  if (ssl_ == nullptr || !done_) {
    return -1;
  }
  ERR_clear_error();
  return SSL_read(ssl_, out, static_cast<int>(std::min<size_t>(count, INT_MAX)));
}

// Pass the result of the latest Read, with no other call on the connection in between. A stream
// that ended without a TLS close counts as closed only once the ring and OpenSSL's own buffer are
// empty.
bool TlsChannel::PeerClosed(int readResult) const {
  if (ssl_ == nullptr) {
    return true;
  }
  const int error = SSL_get_error(ssl_, readResult);
  return error == SSL_ERROR_ZERO_RETURN ||
         (socket_->EndOfStream() && socket_->Buffered() == 0 && SSL_pending(ssl_) == 0);
}

// Empties the calling thread's queue, oldest entry first. Call it before the next Handshake, Read
// or Write, which clear that queue.
std::vector<std::string> TlsChannel::TakeErrors() {
  std::vector<std::string> lines;
  const char* file = nullptr;
  int line = 0;
  const char* data = nullptr;
  int flags = 0;
  while (const unsigned long code = ERR_get_error_all(&file, &line, nullptr, &data, &flags)) {
    std::string entry = std::string(file != nullptr ? file : "") + ":" + std::to_string(line) +
                        " " + std::to_string(code);
    if ((flags & ERR_TXT_STRING) != 0 && data != nullptr && *data != '\0') {
      entry += ": ";
      entry += data;
    }
    lines.push_back(std::move(entry));
  }
  ERR_clear_error();
  return lines;
}

}  // namespace discord
