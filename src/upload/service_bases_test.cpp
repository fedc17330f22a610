/*
 * Checks how ServiceBases turns flags into hosts: which bases set() accepts, how they are
 * normalised, and what apply() does with fields that were set, derived or left alone. No
 * connection is made.
 */
#include "upload/service_bases.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace upload {
namespace {

TEST(ServiceBasesTest, BasesBecomeHosts) {
  ServiceBases bases;
  EXPECT_TRUE(bases.empty());
  ASSERT_TRUE(bases.set("--tolvane-base", "https://127.0.0.1:8443"));
  ASSERT_TRUE(bases.set("--tolvane-share-base", "https://share.example"));
  // The capitals, the default port 443 and the final slash all disappear, leaving "api.example".
  ASSERT_TRUE(bases.set("--gofile-api-base", "https://API.example:443/"));
  EXPECT_FALSE(bases.empty());
  auto hosts = bases.apply();
  EXPECT_EQ(hosts.tolvane.api, "127.0.0.1:8443");
  EXPECT_EQ(hosts.tolvane.storage, "127.0.0.1:8443");  // follows the base when not given
  EXPECT_EQ(hosts.tolvane.share, "share.example");
  EXPECT_EQ(hosts.gofile.api, "api.example");
  EXPECT_EQ(hosts.gofile.upload, gofile::Hosts{}.upload);  // built-in
}

TEST(ServiceBasesTest, RefusesWhatIsNotABareHttpsBase) {
  // The last entry has a good base but an unknown flag, so it fails at the flag lookup; the others
  // fail on the base.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {"--tolvane-base", "http://127.0.0.1:8443"},   {"--gofile-share-base", "https://gofile.test/d/"},
      {"--gofile-upload-base", "https://user@host"}, {"--gofile-api-base", "https://host/?q"},
      {"--gofile-api-base", ""},                     {"--verbose", "https://host"},
  };
  for (const auto& [flag, base] : refused) {
    // A new object for each case, so that empty() below shows that this refused call stored
    // nothing.
    ServiceBases bases;
    auto set = bases.set(flag, base);
    ASSERT_FALSE(set) << flag << " " << base;
    EXPECT_NE(set.error().find(flag), std::string::npos) << set.error();
    EXPECT_TRUE(bases.empty());
  }
  EXPECT_TRUE(ServiceBases::is_flag("--gofile-share-base"));
  EXPECT_FALSE(ServiceBases::is_flag("--automation"));
}

}  // namespace
}  // namespace upload
