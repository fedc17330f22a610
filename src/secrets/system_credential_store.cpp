/*
 * Serves reads from a map where it can and otherwise from the keychain, recording the answer for
 * the next read. Every change to a cached entry before destruction goes through cache_put or
 * cache_erase, which take the lock exclusively and turn an exception into the lasting `broken_`
 * state.
 */
#include "secrets/system_credential_store.h"

#include <mutex>
#include <utility>

#include "secrets/keyring.h"
#include "secrets/wipe.h"

namespace secrets {

SystemCredentialStore::~SystemCredentialStore() {
  for (auto& [account, entry] : cache_) wipe(entry);
}

tl::expected<void, error::AppError> SystemCredentialStore::set(std::string_view account,
                                                               std::string_view secret) {
  if (auto stored = keyring::store(account, secret); !stored) {
    return tl::unexpected(credential_error(std::move(stored.error())));
  }
  // The entry holds a value even for an empty secret, which keeps it distinct from a cached
  // absence.
  return cache_put(account, Entry(std::in_place, secret));
}

tl::expected<std::optional<std::string>, error::AppError> SystemCredentialStore::get(
    std::string_view account) {
  {
    // The inner scope must end before the keychain call: it blocks, and cache_put later takes the
    // same mutex exclusively, which would deadlock under a shared lock still held by this thread.
    std::shared_lock lock(lock_);
    if (broken_) return tl::unexpected(credential_cache_error());
    // A hit may be a cached absence, which is returned as an empty optional without asking the
    // keychain.
    if (const auto it = cache_.find(account); it != cache_.end()) {
      return it->second;
    }
  }
  auto found = keyring::lookup(account);
  if (!found) return tl::unexpected(credential_error(std::move(found.error())));
  // The cache receives a copy, so on failure this function still owns a secret that it will not
  // return.
  if (auto cached = cache_put(account, *found); !cached) {
    wipe(*found);
    return tl::unexpected(std::move(cached.error()));
  }
  return std::move(*found);
}

tl::expected<void, error::AppError> SystemCredentialStore::remove(std::string_view account) {
  if (auto cleared = keyring::clear(account); !cleared) {
    return tl::unexpected(credential_error(std::move(cleared.error())));
  }
  return cache_erase(account);
}

tl::expected<void, error::AppError> SystemCredentialStore::cache_put(std::string_view account,
                                                                     Entry entry) {
  std::unique_lock lock(lock_);
  if (broken_) {
    wipe(entry);
    return tl::unexpected(credential_cache_error());
  }
  try {
    // The steps that can throw, building the key and inserting, come before `entry` is moved from,
    // so the handler still has the secret to wipe.
    auto [it, inserted] = cache_.try_emplace(std::string(account));
    if (!inserted) wipe(it->second);
    it->second = std::move(entry);
  } catch (...) {
    broken_ = true;
    wipe(entry);
    return tl::unexpected(credential_cache_error());
  }
  return {};
}

tl::expected<void, error::AppError> SystemCredentialStore::cache_erase(std::string_view account) {
  std::unique_lock lock(lock_);
  if (broken_) return tl::unexpected(credential_cache_error());
  try {
    // An account without an entry needs no change, as its next `get` goes to the keychain anyway.
    if (const auto it = cache_.find(account); it != cache_.end()) {
      wipe(it->second);
      cache_.erase(it);
    }
  } catch (...) {
    broken_ = true;
    return tl::unexpected(credential_cache_error());
  }
  return {};
}

}  // namespace secrets
