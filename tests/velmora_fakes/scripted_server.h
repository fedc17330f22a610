// A TCP or TLS server on loopback whose every connection runs a script written by the test.
//
// It hands out "localhost" addresses, which a hosts file may resolve to 127.0.0.1, to ::1 or to
// both in either order: so it listens on the same port of both (of 127.0.0.1 alone where the
// machine has no IPv6 loopback, or when a test asks for that).
//
// Each accepted connection gets its own thread running the script with a Peer: read a request,
// write bytes, wait, close, or say nothing at all. Every socket read and write is bounded (two
// seconds by default), and the destructor shuts every socket down and joins every thread, so a
// test can never hang on the server. Connections are numbered from 0 in accept order.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_pki.h"

namespace velmora_fakes {

// An HTTP request as the server read it.
struct ReceivedRequest {
  std::string head;  // request line and headers, up to and including the blank line
  std::string body;  // Content-Length bytes
  std::string raw() const { return head + body; }
  // The value of the first header of that name (case-insensitive), "" when absent.
  std::string header(const std::string& name) const;
  std::string request_line() const { return head.substr(0, head.find("\r\n")); }
};

class Peer {
 public:
  Peer(int fd, SSL* ssl, int index);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int index() const { return index_; }
  // Reads one request (head, then Content-Length bytes); false when the stream ends first.
  bool read_request(ReceivedRequest* request);
  // Reads exactly `count` bytes; false when the stream ends first.
  bool read_exact(size_t count, std::string* out);
  // Reads whatever comes until the peer closes or `limit` passes.
  std::string read_until_close(std::chrono::milliseconds limit);
  // True once bytes are ready to be read (or the stream ended) within `limit`.
  bool wait_readable(std::chrono::milliseconds limit);
  bool write(const std::string& bytes);
  // Ends the connection (a TLS close alert first, unless `abrupt`).
  void close(bool abrupt = false);
  // Ends the connection with a TCP reset: no close alert, no end of stream.
  void reset();
  // The bytes read ahead of what the reads above gave out.
  std::string& pending() { return pending_; }

 private:
  long read_some(char* out, size_t count);
  bool fill();

  int fd_;
  SSL* ssl_;
  int index_;
  std::string pending_;
  bool closed_ = false;
};

class ScriptedServer {
 public:
  using Script = std::function<void(Peer& peer)>;
  enum class Loopback { kBoth, kIpv4Only };

  // Plain TCP.
  explicit ScriptedServer(Script script, Loopback loopback = Loopback::kBoth);
  // TLS with this certificate and key, on `port` (0: a free port the system picks).
  ScriptedServer(Script script, const test_support::CertificatePair& identity, int port = 0,
                 Loopback loopback = Loopback::kBoth);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://localhost:<port>" or "https://..." (or ws/wss with `websocket`).
  std::string base_url(bool websocket = false) const;
  int connections() const { return accepted_.load(); }
  // Lines that scripts add with note(), in the order they were added.
  void note(const std::string& line);
  std::vector<std::string> notes() const;

 private:
  void start(int port, Loopback loopback);
  // Listens on [::1]:port_; false when it cannot. `no_ipv6` tells whether the machine has no
  // IPv6 loopback at all.
  bool listen_ipv6(bool* no_ipv6);
  void accept_loop();
  void serve(int fd);

  Script script_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int listener6_ = -1;
  // Written to once by the destructor: wakes the acceptor.
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<int> sockets_;
  std::vector<std::thread> threads_;
  std::vector<std::string> notes_;
  std::thread acceptor_;
};

// A port of 127.0.0.1 that nothing listens on (it was free a moment ago).
int closed_port();

// A loopback port where a connect is never answered, like an address whose route leads nowhere
// or a firewall that drops: it listens with an accept queue of one, which a connection made here
// fills, so the kernel drops every later handshake. Nothing leaves the machine. Port 0 picks a
// free one. Closes its sockets when it goes.
class UnansweringPort {
 public:
  enum class Family { kIpv4, kIpv6 };
  explicit UnansweringPort(Family family = Family::kIpv4, int port = 0);
  ~UnansweringPort();
  UnansweringPort(const UnansweringPort&) = delete;
  UnansweringPort& operator=(const UnansweringPort&) = delete;

  // False when the port could not be set up (taken, or no such loopback here).
  bool ready() const { return ready_; }
  int port() const { return port_; }
  // "127.0.0.1:<port>" or "[::1]:<port>".
  std::string authority() const;

 private:
  Family family_;
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
  bool ready_ = false;
};

// An HTTP/1.1 response with Content-Length, optional extra header lines ("Name: value\r\n").
std::string http_response(int status, const std::string& body, const std::string& headers = "");

}  // namespace velmora_fakes
