/*
 * Runs a TLS server on a loopback port with one listening thread, and lets handlers block on a
 * condition variable. start() returns only once the server is running; stop() wakes blocked
 * handlers before it joins the thread.
 */
#include "support/https_server.h"

#include <stdexcept>

namespace test_support {

HttpsServer::HttpsServer(const CertificatePair& identity)
    : server_(std::make_unique<httplib::SSLServer>(identity.certificate.c_str(),
                                                   identity.key.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("the test server's certificate is unusable");
  // Without it a reply written in two pieces waits for the client's delayed ACK (40 ms).
  server_->set_tcp_nodelay(true);
}

HttpsServer::~HttpsServer() { stop(); }

void HttpsServer::stop() {
  // Comes first: the join below waits for running handlers, and a stalled one would hold it until
  // its own limit.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsServer::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!server_->is_running()) throw std::runtime_error("the test server did not start");
}

bool HttpsServer::stall(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a release() that came earlier. `released_` is never
  // reset, so later stalls return true at once.
  return released_cv_.wait_for(lock, limit, [this] { return released_; });
}

void HttpsServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

}  // namespace test_support
