#include "secrets/system_credential_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "secrets/keyring.h"

// These tests talk to the session's real Secret Service (gnome-keyring under scripts/headless).
// The keyring layer is called directly to change the keychain behind the store's back, which is
// how the cache shows itself.
namespace secrets {
namespace {

constexpr std::string_view kCredentialStoreError = "CREDENTIAL_STORE_ERROR";

std::string account(std::string_view name) {
  return credential_account("parvela-test", std::string(name) + "-" + std::to_string(getpid()));
}

TEST(SystemCredentialStore, CachesAMissingItem) {
  const std::string id = account("cached-absence");
  SystemCredentialStore store;
  ASSERT_EQ(store.get(id).value(), std::nullopt);

  // Another program adds the item: the store keeps answering from its cache.
  ASSERT_TRUE(keyring::store(id, "written-elsewhere"));
  EXPECT_EQ(store.get(id).value(), std::nullopt);

  // Its own write replaces the cached absence.
  ASSERT_TRUE(store.set(id, "own"));
  EXPECT_EQ(store.get(id).value(), "own");
  EXPECT_EQ(keyring::lookup(id).value(), "own");

  // A removal drops the entry: the next read asks the keychain again.
  ASSERT_TRUE(store.remove(id));
  EXPECT_EQ(keyring::lookup(id).value(), std::nullopt);
  ASSERT_TRUE(keyring::store(id, "back"));
  EXPECT_EQ(store.get(id).value(), "back");
  ASSERT_TRUE(keyring::clear(id));
}

TEST(SystemCredentialStore, DoesNotCacheAReadError) {
  const std::string id = account("read-error");
  ASSERT_TRUE(keyring::store(id, "\xff\xfe not text"));
  SystemCredentialStore store;
  const auto unreadable = store.get(id);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code(), kCredentialStoreError);
  EXPECT_EQ(unreadable.error().internal_cause(), "the stored secret is not UTF-8 text");

  ASSERT_TRUE(keyring::store(id, "repaired"));
  EXPECT_EQ(store.get(id).value(), "repaired");
  ASSERT_TRUE(store.remove(id));
}

TEST(SystemCredentialStore, StoresOnePerAccountUnderTheApplicationService) {
  const std::string id = account("replace");
  SystemCredentialStore store;
  ASSERT_TRUE(store.set(id, "one"));
  ASSERT_TRUE(store.set(id, "two"));
  // A fresh store has an empty cache, so this read comes from the keychain itself.
  SystemCredentialStore fresh;
  EXPECT_EQ(fresh.get(id).value(), "two");
  ASSERT_TRUE(fresh.remove(id));
  EXPECT_EQ(keyring::lookup(id).value(), std::nullopt);
}

// With no Secret Service on the bus every operation is an error, never a crash or a hang. The
// session bus is chosen when a process first connects, so this runs in a fresh child process.
TEST(SystemCredentialStoreDeathTest, UnreachableServiceIsACredentialStoreError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/parvela-test-bus", 1);
        SystemCredentialStore store;
        const auto set = store.set("parvela-test:unreachable", "secret");
        const auto got = store.get("parvela-test:unreachable");
        const auto removed = store.remove("parvela-test:unreachable");
        std::fprintf(stderr, "%s %s %s\n",
                     set ? "ok" : std::string(set.error().code().text()).c_str(),
                     got ? "ok" : std::string(got.error().code().text()).c_str(),
                     removed ? "ok" : std::string(removed.error().code().text()).c_str());
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "CREDENTIAL_STORE_ERROR CREDENTIAL_STORE_ERROR CREDENTIAL_STORE_ERROR");
}

}  // namespace
}  // namespace secrets
