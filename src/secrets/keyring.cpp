#include "secrets/keyring.h"

#include <libsecret/secret.h>

#include <memory>

namespace secrets::keyring {
namespace {

// Items carry the attributes service and account. The schema name is not matched, so an item
// written by an older build under another schema name is still found.
const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = "com.tolvane.parvela.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ValueUnref {
  // SecretValue keeps its bytes in non-pageable memory and wipes them when released.
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string message_of(GError* raw) {
  ErrorPtr error(raw);
  return error && error->message ? std::string(error->message) : std::string("unknown error");
}

// An account is passed to D-Bus as a C string: a NUL byte would silently name another item.
tl::expected<std::string, std::string> checked_account(std::string_view account) {
  if (account.empty()) return tl::unexpected(std::string("the account name is empty"));
  if (account.find('\0') != std::string_view::npos) {
    return tl::unexpected(std::string("the account name holds a NUL byte"));
  }
  return std::string(account);
}

// glib refuses NUL bytes, which are valid UTF-8: validate the runs between them.
bool is_utf8(std::string_view s) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = s.find('\0', start);
    const std::size_t end = nul == std::string_view::npos ? s.size() : nul;
    if (!g_utf8_validate_len(s.data() + start, static_cast<gssize>(end - start), nullptr)) {
      return false;
    }
    if (nul == std::string_view::npos) return true;
    start = nul + 1;
  }
}

}  // namespace

tl::expected<std::optional<std::string>, std::string> lookup(std::string_view account) {
  auto name = checked_account(account);
  if (!name) return tl::unexpected(std::move(name.error()));
  const std::string service(kService);
  GError* error = nullptr;
  ValuePtr value(secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", service.c_str(), "account", name->c_str(), nullptr));
  if (error != nullptr) return tl::unexpected(message_of(error));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  const std::string_view secret(bytes, length);
  if (!is_utf8(secret)) return tl::unexpected(std::string("the stored secret is not UTF-8 text"));
  return std::optional<std::string>(std::string(secret));
}

tl::expected<void, std::string> store(std::string_view account, std::string_view secret) {
  auto name = checked_account(account);
  if (!name) return tl::unexpected(std::move(name.error()));
  const std::string service(kService);
  const std::string label = "Parvela: " + *name;
  ValuePtr value(secret_value_new(secret.empty() ? "" : secret.data(),
                                  static_cast<gssize>(secret.size()), "text/plain"));
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error, "service",
      service.c_str(), "account", name->c_str(), nullptr);
  if (error != nullptr) return tl::unexpected(message_of(error));
  if (!stored) return tl::unexpected(std::string("the secret was not stored"));
  return {};
}

tl::expected<void, std::string> clear(std::string_view account) {
  auto name = checked_account(account);
  if (!name) return tl::unexpected(std::move(name.error()));
  const std::string service(kService);
  GError* error = nullptr;
  // FALSE with no error means there was nothing to remove, which is what the caller wants.
  secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                             name->c_str(), nullptr);
  if (error != nullptr) return tl::unexpected(message_of(error));
  return {};
}

}  // namespace secrets::keyring
