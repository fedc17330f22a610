#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "secrets/credential_store.h"

namespace secrets {

// The credential store on the system keychain (the Secret Service, items under service
// "com.tolvane.parvela" and the account), with an in-memory cache in front so that repeated
// reads during an upload stay off D-Bus.
//
// The cache maps an account to its secret, or to absence when the keychain holds no item; an
// account not in the map has not been looked up yet. It is never flushed while the process runs:
// a change made by another program after the first read of an account is not seen. A missing
// item is cached; a read failure is not, so the next `get` asks the keychain again. Writes reach
// the keychain first and the cache second, so the cache never holds a secret the keychain
// refused.
//
// Keychain failures (no Secret Service on the bus, a locked or refusing keyring, an empty
// account, a stored secret that is not UTF-8) are "CREDENTIAL_STORE_ERROR" and leave the cache
// as it was. D-Bus calls run with no lock held; the lock guards one map operation at a time. If
// an exception escapes while the cache is being changed, the cache is marked broken for the life
// of the process and every later operation fails with "CREDENTIAL_CACHE_ERROR" (after its
// keychain step for `set` and `remove`, before it for `get`).
class SystemCredentialStore final : public CredentialStore {
 public:
  SystemCredentialStore() = default;
  ~SystemCredentialStore() override;
  SystemCredentialStore(const SystemCredentialStore&) = delete;
  SystemCredentialStore& operator=(const SystemCredentialStore&) = delete;

  tl::expected<void, error::AppError> set(std::string_view account,
                                          std::string_view secret) override;
  tl::expected<std::optional<std::string>, error::AppError> get(std::string_view account) override;
  tl::expected<void, error::AppError> remove(std::string_view account) override;

 private:
  using Entry = std::optional<std::string>;
  struct AccountHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view account) const {
      return std::hash<std::string_view>{}(account);
    }
  };

  // Stores `entry` for `account`, wiping the entry it replaces.
  tl::expected<void, error::AppError> cache_put(std::string_view account, Entry entry);
  tl::expected<void, error::AppError> cache_erase(std::string_view account);

  std::shared_mutex lock_;
  bool broken_ = false;  // guarded by lock_
  std::unordered_map<std::string, Entry, AccountHash, std::equal_to<>> cache_;
};

}  // namespace secrets
