/*
 * Feeds READY payloads as JSON text to FeatureFlags and queries the result. One test runs a table
 * of event lists, well formed and not; the other sends several READYs to one object to show that
 * flags do not add up.
 */
#include "websocket/state/feature_flags.h"

#include <gtest/gtest.h>

#include "websocket/json_utils.h"

namespace discord::state {
namespace {

// One query and the answer expected after the case's READY has been parsed.
struct Pair {
  const char* module;
  const char* event;
  bool disabled;
};

struct Case {
  const char* name;
  const char* ready;
  std::vector<Pair> pairs;
};

TEST(FeatureFlagsTest, DisabledEventsAreEveryModuleNameWithEveryEventNameOfWellShapedEntries) {
  // The reversed pair in the first case matters because the hash combines both names with XOR:
  // {"PRESENCE_UPDATE", "Users"} hashes the same as {"Users", "PRESENCE_UPDATE"}, and only the
  // equality check tells them apart.
  const std::vector<Case> cases = {
      {"module and event lists",
       R"({"feature_flags":{"disabled_gateway_events":[
          {"module_names":["Users","Messages"],"event_names":["PRESENCE_UPDATE","USER_UPDATE"]}]}})",
       {{"Users", "PRESENCE_UPDATE", true},
        {"Messages", "USER_UPDATE", true},
        {"Guilds", "PRESENCE_UPDATE", false},
        {"PRESENCE_UPDATE", "Users", false}}},
      {"no event names",
       R"({"feature_flags":{"disabled_gateway_events":[
          {"module_names":["Users"]},{"module_names":["Users"],"event_names":"READY"}]}})",
       {{"Users", "READY", false}}},
      {"a number among the names",
       R"({"feature_flags":{"disabled_gateway_events":[
          {"module_names":["Users",7],"event_names":["READY",null]}]}})",
       {{"Users", "READY", true}, {"7", "READY", false}, {"Users", "null", false}}},
      {"flags of another type",
       R"({"feature_flags":["Users","READY"]})",
       {{"Users", "READY", false}}},
      {"entries of another shape",
       R"({"feature_flags":{"disabled_gateway_events":[1,"x",[]]}})",
       {{"Users", "READY", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object keeps the cases apart. The loop may be null because neither parsing nor the
    // queries use it.
    FeatureFlags flags(nullptr);
    flags.ParseFlags(ParseJson(c.ready));
    for (const Pair& pair : c.pairs) {
      EXPECT_EQ(flags.IsGatewayEventDisabled(pair.module, pair.event), pair.disabled)
          << pair.module << " " << pair.event;
    }
  }
}

TEST(FeatureFlagsTest, EachReadyReplacesTheDisabledFunctions) {
  FeatureFlags flags(nullptr);
  EXPECT_FALSE(flags.IsFunctionDisabled("SendUserMessage"));
  flags.ParseFlags(ParseJson(
      R"({"feature_flags":{"disabled_functions":["SendUserMessage",3,"GetRelationships"]}})"));
  EXPECT_TRUE(flags.IsFunctionDisabled("SendUserMessage"));
  EXPECT_TRUE(flags.IsFunctionDisabled("GetRelationships"));
  // The number 3 in the list is skipped, not converted to the name "3".
  EXPECT_FALSE(flags.IsFunctionDisabled("3"));
  flags.ParseFlags(ParseJson(R"({"session_id":"s"})"));
  EXPECT_FALSE(flags.IsFunctionDisabled("SendUserMessage"));
  // The previous READY already emptied the sets; this one shows that data which is a bare string
  // is accepted as having no flags.
  flags.ParseFlags(ParseJson(R"("not an object")"));
  EXPECT_FALSE(flags.IsFunctionDisabled("GetRelationships"));
}

}  // namespace
}  // namespace discord::state
