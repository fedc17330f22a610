/*
 * Keeps secrets in an ordered map behind one mutex. Each operation takes the lock and runs the
 * shared check before it touches the map, so a refused call leaves the items as they were. Secrets
 * go through `wipe` before they are replaced, erased or destroyed with the store.
 */
#include "secrets/memory_credential_store.h"

#include "secrets/wipe.h"

namespace secrets {

MemoryCredentialStore::~MemoryCredentialStore() {
  for (auto& [account, secret] : items_) wipe(secret);
}

// Callers must already hold `mutex_`: this reads `unavailable_` and cannot lock again itself, as
// std::mutex is not recursive.
tl::expected<void, error::AppError> MemoryCredentialStore::check(std::string_view account) const {
  if (unavailable_) return tl::unexpected(credential_error("the credential store is unavailable"));
  if (account.empty()) return tl::unexpected(credential_error("the account name is empty"));
  return {};
}

tl::expected<void, error::AppError> MemoryCredentialStore::set(std::string_view account,
                                                               std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(account); !ok) return ok;
  auto [it, inserted] = items_.try_emplace(std::string(account));
  // A new entry starts as an empty string, so only a replaced secret needs wiping, and that must
  // happen before `assign` overwrites or reallocates it.
  if (!inserted) wipe(it->second);
  it->second.assign(secret);
  return {};
}

tl::expected<std::optional<std::string>, error::AppError> MemoryCredentialStore::get(
    std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(account); !ok) return tl::unexpected(std::move(ok.error()));
  const auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

tl::expected<void, error::AppError> MemoryCredentialStore::remove(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto ok = check(account); !ok) return ok;
  if (const auto it = items_.find(account); it != items_.end()) {
    wipe(it->second);
    items_.erase(it);
  }
  return {};
}

void MemoryCredentialStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

}  // namespace secrets
