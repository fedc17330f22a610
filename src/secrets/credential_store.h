#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

namespace secrets {

// Where the application keeps its few secrets outside the database: the upload service's device
// identity, GoFile guest tokens and the Discord refresh token. One store is shared (through a
// shared pointer to this interface) by the upload service and the Discord client; any thread may
// call it.
//
// Accounts are "namespace:name" texts (credential_account). A missing item is never an error:
// `get` gives absence and `remove` succeeds. An empty account fails every operation with
// "CREDENTIAL_STORE_ERROR".
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Stores or replaces the secret of `account`.
  virtual tl::expected<void, error::AppError> set(std::string_view account,
                                                  std::string_view secret) = 0;
  // The secret of `account`, or absence when none is stored.
  virtual tl::expected<std::optional<std::string>, error::AppError> get(
      std::string_view account) = 0;
  // Deletes the secret of `account` (the keychain's "delete"; the name is taken in C++).
  virtual tl::expected<void, error::AppError> remove(std::string_view account) = 0;
};

// "namespace:name", e.g. credential_account("discord-chat", "refresh-token").
std::string credential_account(std::string_view name_space, std::string_view name);

// "CREDENTIAL_STORE_ERROR" with the keychain layer's own text as internal cause.
error::AppError credential_error(std::string layer_message);

// "CREDENTIAL_CACHE_ERROR": the cache in front of the keychain is no longer usable.
error::AppError credential_cache_error();

}  // namespace secrets
