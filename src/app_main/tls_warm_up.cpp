/*
 * Creates and frees one throwaway TLS context on a new thread, or returns an empty handle.
 */
#include "app_main/tls_warm_up.h"

#include <openssl/ssl.h>

#include <system_error>

namespace parvela {

std::jthread warm_up_tls() {
  try {
    return std::jthread([] { SSL_CTX_free(SSL_CTX_new(TLS_method())); });
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace parvela
