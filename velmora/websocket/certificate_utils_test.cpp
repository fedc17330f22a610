#include "websocket/certificate_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/err.h>

#include <string>
#include <vector>

#include "velmora_fakes/extra_pki.h"
#include "velmora_fakes/log_capture.h"
#include "websocket/tls_channel.h"

namespace discord::websock {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

// Runs a whole handshake in memory between a client made from `clientContext` (server name
// `name`, or none when empty) and a server presenting `identity`. True when it completes.
bool Handshake(SSL_CTX* clientContext, const test_support::CertificatePair& identity,
               const std::string& name) {
  SslContextPtr serverContext(SSL_CTX_new(TLS_server_method()));
  if (SSL_CTX_use_certificate_chain_file(serverContext.get(), identity.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(serverContext.get(), identity.key.c_str(), SSL_FILETYPE_PEM) !=
          1) {
    ADD_FAILURE() << "cannot load " << identity.certificate;
    return false;
  }
  SslPtr client(SSL_new(clientContext));
  SslPtr server(SSL_new(serverContext.get()));
  BIO* clientSide = nullptr;
  BIO* serverSide = nullptr;
  BIO_new_bio_pair(&clientSide, 0, &serverSide, 0);
  SSL_set_bio(client.get(), clientSide, clientSide);
  SSL_set_bio(server.get(), serverSide, serverSide);
  SSL_set_connect_state(client.get());
  SSL_set_accept_state(server.get());
  if (!name.empty()) {
    SSL_set_tlsext_host_name(client.get(), name.c_str());
  }
  for (int round = 0; round < 20; ++round) {
    const int clientResult = SSL_do_handshake(client.get());
    SSL_do_handshake(server.get());
    if (clientResult == 1) {
      return true;
    }
    const int error = SSL_get_error(client.get(), clientResult);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      return false;
    }
  }
  return false;
}

// The same with a context made for this handshake alone, as the library makes them.
bool Handshake(const test_support::CertificatePair& identity, const std::string& name) {
  return Handshake(MakeClientContext().get(), identity, name);
}

TEST(CertificateUtilsTest, OnlyATrustedChainForTheAnnouncedNameIsAccepted) {
  test_support::ScopedTrust trust;
  const test_support::TestPki& pki = test_support::TestPki::get();
  struct Case {
    const char* what;
    test_support::CertificatePair identity;
    std::string name;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"trusted, name matches", pki.localhost(), "localhost", true},
      {"trusted, address matches", pki.localhost(), "127.0.0.1", true},
      {"names are not case-sensitive", pki.localhost(), "LocalHost", true},
      {"trusted, other name", pki.wrong_name(), "localhost", false},
      {"trusted, name not in it", pki.localhost(), "example.com", false},
      {"self-signed", pki.self_signed(), "localhost", false},
      {"unknown CA", velmora_fakes::extra_pki().unknown_ca, "localhost", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Handshake(c.identity, c.name), c.accepted) << c.what;
  }
}

// Two leaves of one trusted CA that differ only in their extended key usage: a certificate
// meant for clients alone does not identify a server.
TEST(CertificateUtilsTest, ALeafForClientAuthenticationOnlyIsRejected) {
  const velmora_fakes::ExtraPki& pki = velmora_fakes::extra_pki();
  const char* previous = getenv("SSL_CERT_FILE");
  const std::string kept = previous != nullptr ? previous : "";
  setenv("SSL_CERT_FILE", pki.purpose_ca.c_str(), 1);
  EXPECT_TRUE(Handshake(pki.server_auth, "localhost"));
  EXPECT_FALSE(Handshake(pki.client_auth_only, "localhost"));
  if (previous != nullptr) {
    setenv("SSL_CERT_FILE", kept.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

// A client's contexts are made while it is built; the trust store is read at the first
// verification, so the store named then decides, and later handshakes keep it.
TEST(CertificateUtilsTest, TheTrustStoreIsReadAtTheFirstVerification) {
  const char* previous = getenv("SSL_CERT_FILE");
  const std::string kept = previous != nullptr ? previous : "";
  setenv("SSL_CERT_FILE", "/nonexistent/bundle.pem", 1);
  SslContextPtr context = MakeClientContext();
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.get()))), 0);
  {
    test_support::ScopedTrust trust;
    EXPECT_TRUE(Handshake(context.get(), test_support::TestPki::get().localhost(), "localhost"));
  }
  EXPECT_TRUE(Handshake(context.get(), test_support::TestPki::get().localhost(), "localhost"));
  if (previous != nullptr) {
    setenv("SSL_CERT_FILE", kept.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

TEST(CertificateUtilsTest, ConnectionWithoutServerNameIsRejected) {
  test_support::ScopedTrust trust;
  velmora_fakes::LogCapture log;
  EXPECT_FALSE(Handshake(test_support::TestPki::get().localhost(), ""));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("No expected hostname set")));
}

}  // namespace
}  // namespace discord::websock
