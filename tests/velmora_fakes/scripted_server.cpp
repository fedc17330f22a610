/*
 * Runs a test's script against each loopback connection. start() opens the listeners and the wake
 * pipe, then launches the acceptor thread; accept_loop() passes each new socket to serve(), whose
 * thread does the TLS handshake if there is a context and calls the script with a Peer. Reads go
 * through the Peer's pending_ buffer, so bytes that arrive beyond one message are kept for the
 * next read. A Peer only shuts its socket down: the descriptor belongs to the server, whose
 * destructor closes it after joining the threads. The helpers at the end provide ports that refuse
 * or ignore a connect, and format a response.
 */
#include "velmora_fakes/scripted_server.h"

#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace velmora_fakes {
namespace {

constexpr int kIoLimitMilliseconds = 2000;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void set_limits(int fd) {
  // The division gives whole seconds, 2000 / 1000 = 2, and the microseconds stay 0, so a limit
  // that is not a multiple of 1000 would be rounded down.
  timeval limit{kIoLimitMilliseconds / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
  // The leading line break ties the name to the start of a line: asking for "Length" does not
  // match inside "Content-Length". The request line has no break before it and so cannot match.
  const std::string wanted = "\r\n" + lower(name) + ":";
  // Folding changes no positions, so an offset found in `folded` is valid in `head`, from which
  // the value is cut with its case intact.
  const std::string folded = lower(head);
  const size_t at = folded.find(wanted);
  if (at == std::string::npos) return "";
  size_t start = at + wanted.size();
  while (start < head.size() && head[start] == ' ') ++start;
  return head.substr(start, head.find("\r\n", start) - start);
}

Peer::Peer(int fd, SSL* ssl, int index) : fd_(fd), ssl_(ssl), index_(index) {}

Peer::~Peer() {
  close(true);
  // SSL_free() accepts null, as for plain TCP, and leaves the descriptor open, because
  // SSL_set_fd() does not pass on its ownership.
  SSL_free(ssl_);
}

// End of stream, time-out and error all come back as -1, so the reads built on this cannot tell
// them apart.
long Peer::read_some(char* out, size_t count) {
  if (closed_) return -1;
  if (ssl_ != nullptr) {
    const int read = SSL_read(ssl_, out, static_cast<int>(count));
    return read > 0 ? read : -1;
  }
  const ssize_t read = ::recv(fd_, out, count, 0);
  return read > 0 ? read : -1;
}

bool Peer::fill() {
  char buffer[16384];
  const long read = read_some(buffer, sizeof(buffer));
  if (read <= 0) return false;
  pending_.append(buffer, static_cast<size_t>(read));
  return true;
}

bool Peer::read_request(ReceivedRequest* request) {
  size_t end = 0;
  // The buffer is searched before the socket is read, so a request that arrived together with an
  // earlier one is found without waiting for more bytes.
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  request->head = pending_.substr(0, end + 4);
  // Only the head is removed. If a head of 100 bytes and a body of 20 came in one read, the 20
  // stay in pending_ and read_exact() hands them out without touching the socket.
  pending_.erase(0, end + 4);
  const std::string length = request->header("Content-Length");
  return read_exact(length.empty() ? 0 : std::stoul(length), &request->body);
}

bool Peer::read_exact(size_t count, std::string* out) {
  // When the stream ends early, `*out` is left as it was and the bytes that did arrive stay in
  // pending_.
  while (pending_.size() < count) {
    if (!fill()) return false;
  }
  *out = pending_.substr(0, count);
  pending_.erase(0, count);
  return true;
}

std::string Peer::read_until_close(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd_, POLLIN, 0};
    // OpenSSL may already hold decrypted bytes of a record it took off the socket. poll() cannot
    // see those, so they are asked for first.
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) {
      if (!fill()) break;
      continue;
    }
    // Short waits of 50 ms bring the loop back to its deadline check while the peer is silent.
    if (::poll(&entry, 1, 50) > 0 && !fill()) break;
  }
  // The result includes bytes that were buffered before the call, and pending_ is left empty.
  return std::exchange(pending_, {});
}

bool Peer::wait_readable(std::chrono::milliseconds limit) {
  if (!pending_.empty() || (ssl_ != nullptr && SSL_pending(ssl_) > 0)) return true;
  // A closed Peer counts as readable because a read on it returns at once, with a failure.
  if (closed_) return true;
  pollfd entry{fd_, POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(limit.count())) > 0;
}

bool Peer::write(const std::string& bytes) {
  if (closed_) return false;
  size_t done = 0;
  // One call may take only part of the bytes, so the loop goes on from `done`. An empty string
  // succeeds without a call.
  while (done < bytes.size()) {
    long wrote = 0;
    if (ssl_ != nullptr) {
      wrote = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
    } else {
      wrote = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    }
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

void Peer::close(bool abrupt) {
  if (closed_) return;
  // Set before the shutdown so that the connection is ended once: after an explicit close() or
  // reset(), the close in the destructor does nothing, and reads and writes fail without reaching
  // the socket.
  closed_ = true;
  if (ssl_ != nullptr && !abrupt) SSL_shutdown(ssl_);
  ::shutdown(fd_, SHUT_RDWR);
}

void Peer::reset() {
  if (closed_) return;
  closed_ = true;
  // Disconnecting a connected TCP socket sends a reset; the descriptor stays open until the
  // server closes it with the others.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd_, &unspecified, sizeof(unspecified));
}

ScriptedServer::ScriptedServer(Script script, Loopback loopback) : script_(std::move(script)) {
  start(0, loopback);
}

ScriptedServer::ScriptedServer(Script script, const test_support::CertificatePair& identity,
                               int port, Loopback loopback)
    : script_(std::move(script)) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr ||
      SSL_CTX_use_certificate_chain_file(context_, identity.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, identity.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    // A constructor that throws never gets its destructor run, so the failure paths here and in
    // start() release what was acquired so far. SSL_CTX_free() accepts null.
    SSL_CTX_free(context_);
    throw std::runtime_error("cannot load the server certificate");
  }
  // The context must be complete by now: start() launches the acceptor, and the connection threads
  // read context_ without a lock.
  start(port, loopback);
}

void ScriptedServer::start(int port, Loopback loopback) {
  // A port the system picked for 127.0.0.1 may be taken on ::1: then another one is picked.
  for (int tries = 0;; ++tries) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // A fixed port may still have old connections in TIME_WAIT, for instance from an earlier
    // server on it, and this option lets the bind succeed all the same.
    if (port != 0 && listener_ >= 0) {
      const int one = 1;
      setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // getsockname() overwrites `address` with what was really bound, which is how a request for
    // port 0 turns into the number kept in port_.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener_ >= 0) ::close(listener_);
      SSL_CTX_free(context_);
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
    bool no_ipv6 = false;
    // The IPv4 listener is enough when the test asked for it alone or the machine has no ::1.
    // Otherwise both must hold the same port, and a failure on ::1 gives up the IPv4 port too.
    if (loopback == Loopback::kIpv4Only || listen_ipv6(&no_ipv6) || no_ipv6) break;
    ::close(listener_);
    // A fixed port cannot be swapped for another, so it gets one attempt. With port 0, `tries`
    // runs from 0 to 20, which makes 21 attempts.
    if (port != 0 || tries == 20) {
      SSL_CTX_free(context_);
      throw std::runtime_error("cannot listen on [::1]:" + std::to_string(port_));
    }
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(listener_);
    if (listener6_ >= 0) ::close(listener6_);
    SSL_CTX_free(context_);
    throw std::runtime_error("no pipe for the test server");
  }
  // Started last: the thread reads the listeners and the pipe without a lock, and no failure path
  // after this point has to stop it.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Sets `*no_ipv6` to true only for errors that another port would not cure, a missing address
// family or a missing ::1 address. A port already taken leaves it false, so start() picks a new
// one.
bool ScriptedServer::listen_ipv6(bool* no_ipv6) {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *no_ipv6 = errno == EAFNOSUPPORT;
    return false;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port_));
  address.sin6_addr = in6addr_loopback;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    *no_ipv6 = errno == EADDRNOTAVAIL;
    ::close(fd);
    return false;
  }
  if (::listen(fd, 16) != 0) {
    ::close(fd);
    return false;
  }
  listener6_ = fd;
  return true;
}

void ScriptedServer::accept_loop() {
  pollfd entries[3] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {listener6_, POLLIN, 0}};
  // Without an IPv6 listener the third entry holds -1 and is left out of the poll.
  const nfds_t count = listener6_ >= 0 ? 3 : 2;
  while (!stopping_) {
    if (::poll(entries, count, -1) < 0 && errno != EINTR) return;
    if (stopping_ || entries[0].revents != 0) return;
    for (nfds_t i = 1; i < count; ++i) {
      if ((entries[i].revents & POLLIN) == 0) continue;
      // The listeners do not block: a connection that went away before it was taken leaves
      // nothing to wait for.
      const int fd = ::accept4(entries[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) serve(fd);
    }
  }
}

void ScriptedServer::serve(int fd) {
  set_limits(fd);
  // The number is taken on the acceptor thread, so it follows accept order however the connection
  // threads are scheduled. A connection whose TLS handshake fails later has used up its number and
  // counts in connections().
  const int index = accepted_++;
  std::lock_guard lock(mutex_);
  sockets_.push_back(fd);
  threads_.emplace_back([this, fd, index] {
    // A client that goes away mid-write must not end the test process.
    sigset_t signals;
    sigemptyset(&signals);
    // Plain sends pass MSG_NOSIGNAL, but SSL_write() has no such flag. With the signal blocked in
    // this thread, the write fails with an error instead.
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    SSL* ssl = nullptr;
    if (context_ != nullptr) {
      ssl = SSL_new(context_);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ::shutdown(fd, SHUT_RDWR);
        return;
      }
    }
    // The Peer takes over `ssl` and frees it when the script returns.
    Peer peer(fd, ssl, index);
    script_(peer);
  });
}

ScriptedServer::~ScriptedServer() {
  // The order matters. The flag and the pipe byte end the acceptor, and once it is joined no
  // socket can be added. Shutting the sockets down then wakes scripts blocked in a read or write,
  // so their threads can be joined. Descriptors are closed only after that, since a closed number
  // could be reused by the system while a script still held it.
  stopping_ = true;
  const char wake = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_[1], &wake, 1);
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    for (int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    // The threads are moved out so that they are joined without the lock: a script that is
    // finishing may call note(), which needs the same mutex.
    threads = std::move(threads_);
  }
  for (auto& thread : threads) thread.join();
  for (int fd : sockets_) ::close(fd);
  ::close(listener_);
  if (listener6_ >= 0) ::close(listener6_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  SSL_CTX_free(context_);
}

std::string ScriptedServer::base_url(bool websocket) const {
  const bool tls = context_ != nullptr;
  const std::string scheme = websocket ? (tls ? "wss" : "ws") : (tls ? "https" : "http");
  return scheme + "://localhost:" + std::to_string(port_);
}

void ScriptedServer::note(const std::string& line) {
  std::lock_guard lock(mutex_);
  notes_.push_back(line);
}

std::vector<std::string> ScriptedServer::notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

int closed_port() {
  // The zeroed port lets the system choose one, and getsockname() reads it back. The socket never
  // listens, and closing it frees the number.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

UnansweringPort::UnansweringPort(Family family, int port) : family_(family) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (family == Family::kIpv4) {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<uint16_t>(port));
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(*address);
  } else {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(static_cast<uint16_t>(port));
    address->sin6_addr = in6addr_loopback;
    length = sizeof(*address);
  }
  auto* raw = reinterpret_cast<sockaddr*>(&storage);
  listener_ = ::socket(raw->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  filler_ = ::socket(raw->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The order of this chain counts: getsockname() puts the chosen port into `raw`, which connect()
  // then aims at. The connect completes although nobody accepts, as the kernel finishes the
  // handshake into the queue. If a step fails, ready_ stays false and the destructor closes
  // whichever sockets were opened.
  if (listener_ < 0 || filler_ < 0 || ::bind(listener_, raw, length) != 0 ||
      ::listen(listener_, 0) != 0 || ::getsockname(listener_, raw, &length) != 0 ||
      ::connect(filler_, raw, length) != 0) {
    return;
  }
  port_ = family == Family::kIpv4 ? ntohs(reinterpret_cast<sockaddr_in*>(raw)->sin_port)
                                  : ntohs(reinterpret_cast<sockaddr_in6*>(raw)->sin6_port);
  ready_ = true;
}

UnansweringPort::~UnansweringPort() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

std::string UnansweringPort::authority() const {
  return (family_ == Family::kIpv4 ? "127.0.0.1:" : "[::1]:") + std::to_string(port_);
}

// Each extra header line must bring its own line break, because the one added after `headers` is
// the blank line that ends the head. For status 200, body "hi" and "X-A: 1\r\n", the result has
// Content-Length 2, the extra line, the blank line and then "hi".
std::string http_response(int status, const std::string& body, const std::string& headers) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
         body;
}

}  // namespace velmora_fakes
