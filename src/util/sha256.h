#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace util {

// Incremental SHA-256 (OpenSSL EVP). Copying copies the running state, so a digest can be
// finished on a copy while the original keeps going. Allocation failure throws std::bad_alloc;
// nothing else can fail for SHA-256 once the context exists.
class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  Sha256(const Sha256& other);
  Sha256& operator=(const Sha256& other);
  ~Sha256();

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);

  // The digest of everything passed to update so far; the state is left as it was.
  Digest finish() const;
  // finish() as 64 lower-case hexadecimal digits.
  std::string finish_hex() const;

 private:
  evp_md_ctx_st* context_;
};

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace util
