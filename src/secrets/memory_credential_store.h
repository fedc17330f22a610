#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "secrets/credential_store.h"

namespace secrets {

// A credential store held in memory, for tests of the components that keep secrets. It behaves
// like the system store (an empty account is refused, a missing item reads as absent) and can be
// switched to fail every operation, as a keychain that cannot be reached does.
class MemoryCredentialStore final : public CredentialStore {
 public:
  MemoryCredentialStore() = default;
  ~MemoryCredentialStore() override;
  MemoryCredentialStore(const MemoryCredentialStore&) = delete;
  MemoryCredentialStore& operator=(const MemoryCredentialStore&) = delete;

  tl::expected<void, error::AppError> set(std::string_view account,
                                          std::string_view secret) override;
  tl::expected<std::optional<std::string>, error::AppError> get(std::string_view account) override;
  tl::expected<void, error::AppError> remove(std::string_view account) override;

  // While true, every operation fails with "CREDENTIAL_STORE_ERROR" and changes nothing.
  void set_unavailable(bool unavailable);

 private:
  tl::expected<void, error::AppError> check(std::string_view account) const;

  mutable std::mutex mutex_;
  bool unavailable_ = false;
  std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace secrets
