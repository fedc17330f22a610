#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/test_pki.h"

namespace test_support {

// A scriptable HTTPS server on 127.0.0.1 for the fakes of outside services, over cpp-httplib.
// Register handlers on routes(), then start(); the server picks a free port and is reached as
// "localhost" (its default certificate names localhost and 127.0.0.1 and is signed by the test
// CA). Handlers run on the server's own threads.
//
// To stall a reply, a handler calls stall(): it blocks until release() or the server's
// destruction, so a test can never hang on a stalled handler. The destructor releases stalls,
// stops the server and joins its threads.
class HttpsServer {
 public:
  explicit HttpsServer(const CertificatePair& identity = TestPki::get().localhost());
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  httplib::Server& routes() { return *server_; }
  // Throws std::runtime_error when the server cannot listen.
  void start();

  int port() const { return port_; }
  // "localhost:<port>": what a client's configured host is compared with.
  std::string host() const { return "localhost:" + std::to_string(port_); }
  // "https://localhost:<port>".
  std::string base_url() const { return "https://" + host(); }

  // Blocks the calling handler until release() (true) or until `limit` passes (false).
  bool stall(std::chrono::milliseconds limit = std::chrono::seconds(30));
  void release();

  // Releases stalls, stops serving and joins the server's threads; the destructor does it too.
  // A fake whose handlers touch its own members calls it first in its destructor, so no
  // handler outlives them.
  void stop();

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

}  // namespace test_support
