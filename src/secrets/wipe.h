#pragma once

#include <optional>
#include <string>

#include <openssl/crypto.h>

namespace secrets {

// Zero-fills a secret before its memory goes back to the allocator (a plain memset may be
// optimised away). Only the bytes in use are cleared.
inline void wipe(std::string& secret) {
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

inline void wipe(std::optional<std::string>& secret) {
  if (secret) wipe(*secret);
}

}  // namespace secrets
