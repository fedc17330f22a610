/*
 * Checks the account and error helpers, then runs one set of contract tests against both
 * credential stores through their common interface. Each contract test gets a new store from its
 * parameter's factory. Accounts that are written carry the process id and are removed again,
 * because items in the system keyring outlive the test. The last test drives the in-memory store's
 * failure switch.
 */
#include "secrets/credential_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "secrets/memory_credential_store.h"
#include "secrets/system_credential_store.h"

namespace secrets {
namespace {

constexpr std::string_view kCredentialStoreError = "CREDENTIAL_STORE_ERROR";

TEST(CredentialAccount, JoinsNamespaceAndName) {
  EXPECT_EQ(credential_account("discord-chat", "refresh-token"), "discord-chat:refresh-token");
  EXPECT_EQ(credential_account("gofile-fallback", "gofile-guest-token-abc"),
            "gofile-fallback:gofile-guest-token-abc");
}

TEST(CredentialError, CarriesTheLayerTextOnlyAsInternalCause) {
  const auto error = credential_error("No such secret collection");
  EXPECT_EQ(error.code(), kCredentialStoreError);
  EXPECT_EQ(error.message(), "The system credential manager could not complete the operation.");
  EXPECT_TRUE(error.recoverable());
  EXPECT_TRUE(error.context().empty());
  EXPECT_EQ(error.internal_cause(), "No such secret collection");
  // The word "collection" occurs only in the layer's text, so finding it here would mean that the
  // internal cause leaks into the serialized error.
  EXPECT_EQ(error.to_json_text().find("collection"), std::string::npos);
}

// What every credential store promises its users, run against the in-memory store and against
// the system store on the session's real Secret Service.
struct StoreCase {
  const char* name;
  // A factory instead of a store: each test starts with empty state, and no store is built before
  // its test runs.
  std::function<std::unique_ptr<CredentialStore>()> make;
};

class CredentialStoreContract : public testing::TestWithParam<StoreCase> {
 protected:
  void SetUp() override { store_ = GetParam().make(); }

  // Accounts differ per test and per process, so a keyring reused across runs holds no leftovers.
  static std::string account(std::string_view name) {
    return credential_account("parvela-test", std::string(name) + "-" + std::to_string(getpid()));
  }

  std::unique_ptr<CredentialStore> store_;
};

TEST_P(CredentialStoreContract, StoresReplacesAndDeletesSecrets) {
  const std::string id = account("round-trip");
  // In order: a first write, a replacement with multi-byte text, a secret with a NUL byte (the
  // explicit length 10 keeps what follows it), and the empty string, which must read back as a
  // stored value and not as absence.
  for (const std::string& secret : {std::string("first"), std::string("sécurité ✓ 🙂"),
                                    std::string("nul\0inside", 10), std::string()}) {
    SCOPED_TRACE(secret);
    ASSERT_TRUE(store_->set(id, secret));
    // The system store answers this from the cache that `set` just filled, so the round trip alone
    // does not show what the keychain holds.
    const auto got = store_->get(id);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, std::optional<std::string>(secret));
  }
  ASSERT_TRUE(store_->remove(id));
  // Here the system store does ask the keychain, since `remove` dropped the cached entry.
  const auto gone = store_->get(id);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_EQ(*gone, std::nullopt);
}

TEST_P(CredentialStoreContract, MissingItemReadsAsAbsentAndDeletesCleanly) {
  const std::string id = account("never-set");
  const auto got = store_->get(id);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, std::nullopt);
  // Nothing was ever stored, so both removals find no item. In the system store the first one also
  // drops the absence cached by the `get` above.
  EXPECT_TRUE(store_->remove(id));
  EXPECT_TRUE(store_->remove(id));
}

TEST_P(CredentialStoreContract, AccountsAreKeptApart) {
  const std::string a = account("a");
  const std::string b = account("b");
  ASSERT_TRUE(store_->set(a, "secret-a"));
  ASSERT_TRUE(store_->set(b, "secret-b"));
  ASSERT_TRUE(store_->remove(a));
  EXPECT_EQ(store_->get(a).value(), std::nullopt);
  EXPECT_EQ(store_->get(b).value(), "secret-b");
  ASSERT_TRUE(store_->remove(b));
}

TEST_P(CredentialStoreContract, EmptyAccountFailsEveryOperation) {
  // The system store gets this refusal from the keyring layer, before anything is cached for the
  // empty account.
  const auto set = store_->set("", "secret");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().code(), kCredentialStoreError);
  const auto got = store_->get("");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code(), kCredentialStoreError);
  const auto removed = store_->remove("");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code(), kCredentialStoreError);
}

// The last argument supplies the suffix of each test's name, as in
// Stores/CredentialStoreContract.AccountsAreKeptApart/system.
INSTANTIATE_TEST_SUITE_P(
    Stores, CredentialStoreContract,
    testing::Values(StoreCase{"memory", [] { return std::make_unique<MemoryCredentialStore>(); }},
                    StoreCase{"system", [] { return std::make_unique<SystemCredentialStore>(); }}),
    [](const testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.name); });

TEST(MemoryCredentialStore, UnavailableStoreFailsAndKeepsItsItems) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set("a:b", "kept"));
  store.set_unavailable(true);
  EXPECT_EQ(store.set("a:b", "new").error().code(), kCredentialStoreError);
  EXPECT_EQ(store.get("a:b").error().code(), kCredentialStoreError);
  EXPECT_EQ(store.remove("a:b").error().code(), kCredentialStoreError);
  store.set_unavailable(false);
  // Reading "kept" shows that neither the refused `set` nor the refused `remove` touched the item.
  EXPECT_EQ(store.get("a:b").value(), "kept");
}

}  // namespace
}  // namespace secrets
