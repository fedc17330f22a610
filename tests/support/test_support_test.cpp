#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/https_server.h"
#include "support/test_pki.h"

namespace test_support {
namespace {

// Verifies a certificate file against the test CA for a host name, as a client would.
bool verifies_for(const std::filesystem::path& certificate, const char* host) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_load_file(store.get(), TestPki::get().ca_certificate().c_str());
  std::unique_ptr<FILE, decltype(&fclose)> file(fopen(certificate.c_str(), "r"), fclose);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set1_host(param, host, 0);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  return X509_verify_cert(ctx.get()) == 1;
}

TEST(TestPkiTest, EachCertificateVerifiesOnlyWhereItShould) {
  const TestPki& pki = TestPki::get();
  EXPECT_TRUE(verifies_for(pki.localhost().certificate, "localhost"));
  EXPECT_FALSE(verifies_for(pki.localhost().certificate, "example.com"));
  EXPECT_TRUE(verifies_for(pki.wrong_name().certificate, "wrong.example"));
  EXPECT_FALSE(verifies_for(pki.wrong_name().certificate, "localhost"));
  EXPECT_FALSE(verifies_for(pki.self_signed().certificate, "localhost"));
}

TEST(HttpsServerTest, ServesOnLoopbackAndReleasesStalledHandlersOnTeardown) {
  auto server = std::make_unique<HttpsServer>();
  server->routes().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hi", "text/plain");
  });
  // The handler holds the server itself, not the owning pointer that the test resets, and says
  // when it stalls: the teardown below must meet a handler that is really stalled.
  HttpsServer* raw = server.get();
  std::atomic<bool> stalling{false};
  server->routes().Get("/stall", [raw, &stalling](const httplib::Request&, httplib::Response& res) {
    stalling = true;
    res.set_content(raw->stall() ? "released" : "timed out", "text/plain");
  });
  server->start();
  EXPECT_GT(server->port(), 0);

  httplib::SSLClient client("127.0.0.1", server->port());
  client.set_ca_cert_path(TestPki::get().ca_certificate().c_str());
  client.enable_server_certificate_verification(true);
  auto reply = client.Get("/hello");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->body, "hi");

  // The thread takes the port by value: the owning pointer is reset while it still runs.
  const int port = server->port();
  std::thread stalled([port] {
    httplib::SSLClient other("127.0.0.1", port);
    other.enable_server_certificate_verification(false);
    other.Get("/stall");
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!stalling && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(stalling);
  auto start = std::chrono::steady_clock::now();
  server.reset();  // must not wait for the stall's 30 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  stalled.join();
}

}  // namespace
}  // namespace test_support
