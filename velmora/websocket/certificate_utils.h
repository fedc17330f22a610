// How every TLS connection of the library decides to trust its server.
//
// The chain the server presented is verified by OpenSSL against the system's default trust
// store (which honours SSL_CERT_FILE and SSL_CERT_DIR, read when a context verifies its first
// chain), for the SSL-server purpose and for the host name the connection announced with server
// name indication. No other check, pinning or switch exists: a connection without a server name,
// or whose chain or name does not verify, fails its handshake.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace discord::websock {

// Installs the verification on `context`, once per context the library makes; every
// connection made from it is then judged by VerifyCallback. Answers true.
bool SetupSSLCertificates(SSL_CTX* context);

// OpenSSL's certificate-verification hook: 1 accepts the peer, 0 rejects it. Runs inside the
// handshake on the connection owner's loop thread; the only state it keeps is the context's
// trust store, loaded at the first call for that context.
int VerifyCallback(X509_STORE_CTX* store, void* unused);

}  // namespace discord::websock
