#include "websocket/certificate_utils.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <new>

#include "websocket/sdk_logger.h"

namespace discord::websock {
namespace {

bool IsAddressLiteral(const char* name) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, name, address) == 1 || inet_pton(AF_INET6, name, address) == 1;
}

// Parsing the system bundle takes tens of milliseconds per context and a client makes two while
// it is built, on its caller's start path; so each context's trust store is loaded at its first
// verification instead, once, whichever thread gets there first.
struct TrustLoad {
  std::once_flag once;
};

int TrustLoadIndex() {
  static const int index = SSL_CTX_get_ex_new_index(
      0, nullptr, nullptr, nullptr, [](void*, void* load, CRYPTO_EX_DATA*, int, long, void*) {
        delete static_cast<TrustLoad*>(load);
      });
  return index;
}

// Loads the default trust store into `context`'s store, which the verification of the
// connection in progress reads from. Without a readable store every chain fails to verify,
// which is the safe outcome.
void LoadTrustOnce(SSL_CTX* context) {
  auto* load = static_cast<TrustLoad*>(SSL_CTX_get_ex_data(context, TrustLoadIndex()));
  if (load == nullptr) return;  // loaded when the context was set up
  try {
    std::call_once(load->once, [context] { SSL_CTX_set_default_verify_paths(context); });
  } catch (...) {
    // Runs inside OpenSSL: nothing may unwind; the chain then meets an empty store.
  }
}

}  // namespace

bool SetupSSLCertificates(SSL_CTX* context) {
  auto* load = new (std::nothrow) TrustLoad;
  if (load == nullptr || SSL_CTX_set_ex_data(context, TrustLoadIndex(), load) != 1) {
    // Nothing could mark the store as pending: it is loaded now.
    delete load;
    SSL_CTX_set_default_verify_paths(context);
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, &VerifyCallback, nullptr);
  return true;
}

int VerifyCallback(X509_STORE_CTX* store, void*) {
  const auto* ssl = static_cast<const SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr || X509_STORE_CTX_get0_cert(store) == nullptr) {
    return 0;
  }
  // The name announced to the server is the one the chain must be valid for.
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  if (name == nullptr || *name == '\0') {
    DISCORD_LOG(Error, "No expected hostname set");
    return 0;
  }
  LoadTrustOnce(SSL_get_SSL_CTX(ssl));
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
  X509_VERIFY_PARAM_set_hostflags(param, 0);
  const bool named = IsAddressLiteral(name) ? X509_VERIFY_PARAM_set1_ip_asc(param, name) == 1
                                            : X509_VERIFY_PARAM_set1_host(param, name, 0) == 1;
  if (!named || X509_STORE_CTX_set_purpose(store, X509_PURPOSE_SSL_SERVER) != 1) {
    // The evaluation cannot be set up. The text is the one the library logs for this step on
    // every platform, so that log readers need one pattern.
    DISCORD_LOG(Error, "Failed to create SecTrustRef");
    return 0;
  }
  return X509_verify_cert(store) == 1 ? 1 : 0;
}

}  // namespace discord::websock
