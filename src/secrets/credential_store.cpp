/*
 * Builds the account names and the two errors that the credential stores share. Both errors have a
 * fixed message; the lower layer's text travels only as internal cause.
 */
#include "secrets/credential_store.h"

#include <utility>

#include "error/codes.h"

namespace secrets {

std::string credential_account(std::string_view name_space, std::string_view name) {
  std::string account;
  // The 1 is for the colon, so the appends need no further allocation.
  account.reserve(name_space.size() + 1 + name.size());
  account.append(name_space).append(":").append(name);
  return account;
}

error::AppError credential_error(std::string layer_message) {
  return error::AppError(error::codes::kCredentialStoreError,
                         "The system credential manager could not complete the operation.")
      .internal_cause(std::move(layer_message));
}

error::AppError credential_cache_error() {
  return error::AppError(error::codes::kCredentialCacheError,
                         "The in-memory credential cache is unavailable.");
}

}  // namespace secrets
