/*
 * Computes SHA-256 through an OpenSSL digest context that each object owns alone. Constructors
 * allocate it, updates feed it, finishing works on a copy, and the destructor frees it.
 */
#include "util/sha256.h"

#include <new>

#include <openssl/evp.h>

#include "util/hex.h"

namespace util {
namespace {

EVP_MD_CTX* new_context() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) throw std::bad_alloc();
  return context;
}

}  // namespace

Sha256::Sha256() : context_(new_context()) {
  if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run for an object whose constructor throws, so the context has to be
    // freed here.
    EVP_MD_CTX_free(context_);
    throw std::bad_alloc();
  }
}

Sha256::Sha256(const Sha256& other) : context_(new_context()) {
  if (EVP_MD_CTX_copy_ex(context_, other.context_) != 1) {
    EVP_MD_CTX_free(context_);
    throw std::bad_alloc();
  }
}

Sha256& Sha256::operator=(const Sha256& other) {
  // Overwrites the state inside the context this object already owns, so no pointer changes hands.
  if (this != &other && EVP_MD_CTX_copy_ex(context_, other.context_) != 1) throw std::bad_alloc();
  return *this;
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
  EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(context_, bytes.data(), bytes.size());
}

Sha256::Digest Sha256::finish() const {
  // EVP_DigestFinal_ex ends a context for further updates. Finalising a copy keeps this object
  // usable, at the price of an allocation that may throw.
  Sha256 copy(*this);
  Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(copy.context_, digest.data(), &length);
  return digest;
}

std::string Sha256::finish_hex() const { return to_hex(finish()); }

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish_hex();
}

}  // namespace util
