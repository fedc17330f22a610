/*
 * Checks the shared address settings through a cycle of reset, set and reset, and the host rewrite
 * on sets that are never installed.
 */
#include "websocket/service_addresses.h"

#include <gtest/gtest.h>

namespace discord {
namespace {

TEST(ServiceAddressesTest, DefaultsAreTheServicesOwnAndTheSettersReplaceThem) {
  // The settings outlive a single test, so this one starts from the defaults and also ends on
  // them.
  ResetServiceAddresses();
  const ServiceAddresses defaults = CurrentServiceAddresses();
  EXPECT_EQ(defaults.apiBase, "https://discord.com/api/v9");
  EXPECT_EQ(defaults.webBase, "https://discord.com");
  EXPECT_EQ(defaults.cdnBase, "https://cdn.discordapp.com");
  // The default host and its replacement are equal, so the rewrite runs but changes nothing.
  EXPECT_EQ(SubstituteGatewayHost("wss://gateway-us-east1-b.discord.gg", defaults),
            "wss://gateway-us-east1-b.discord.gg");

  ServiceAddresses changed;
  changed.apiBase = "https://localhost:1/api/v9";
  SetServiceAddresses(changed);
  EXPECT_EQ(CurrentServiceAddresses().apiBase, "https://localhost:1/api/v9");
  ResetServiceAddresses();
  EXPECT_EQ(CurrentServiceAddresses().apiBase, "https://discord.com/api/v9");
}

TEST(ServiceAddressesTest, OnlyTheFirstOccurrenceOfTheShortHostIsReplaced) {
  ServiceAddresses addresses;
  addresses.shortGatewayHost = "gw.test";
  addresses.replacementGatewayHost = "localhost:8443";
  // The host becomes localhost:8443, while the same text in the path stays because the search
  // stops at the first match.
  EXPECT_EQ(SubstituteGatewayHost("wss://gw.test/gw.test", addresses),
            "wss://localhost:8443/gw.test");
  EXPECT_EQ(SubstituteGatewayHost("wss://other.test", addresses), "wss://other.test");
  addresses.shortGatewayHost.clear();
  EXPECT_EQ(SubstituteGatewayHost("wss://gw.test", addresses), "wss://gw.test");
}

}  // namespace
}  // namespace discord
