/*
 * Checks the status word conversions and how successive JSON documents change a Presence. Most
 * steps apply a document to the same object, so each expectation depends on the state left by the
 * earlier ones, and the order of the steps matters. The returned flag is checked along with the
 * fields.
 */
#include "websocket/presence.h"

#include <gtest/gtest.h>

#include "websocket/json_utils.h"

namespace discord {
namespace {

constexpr uint64_t kApp = 500;
constexpr uint64_t kParent = 600;

// Answers FromJson's changed flag, with 500 as the application id and 600 as its parent.
bool Apply(Presence& presence, const char* json) {
  return presence.FromJson(ParseJson(json), kApp, kParent);
}

TEST(PresenceTest, StatusWords) {
  EXPECT_STREQ(StatusTypeToString(StatusType::Online), "online");
  EXPECT_STREQ(StatusTypeToString(static_cast<StatusType>(9)), "online");
  EXPECT_STREQ(StatusTypeToString(StatusType::Dnd), "dnd");
  // The capital letter matches no word, so this result comes from the fallback.
  EXPECT_EQ(StringToStatusType("Online"), StatusType::Online);
  EXPECT_EQ(StringToStatusType("invisible"), StatusType::Invisible);

  Presence presence(ParseJson(R"({"status":"idle"})"), kApp, kParent);
  EXPECT_EQ(presence.status, StatusType::Idle);
  // In turn: the excluded word, wrong case, no member, and a number instead of a string.
  for (const char* ignored :
       {R"({"status":"blocked"})", R"({"status":"IDLE"})", "{}", R"({"status":4})"}) {
    EXPECT_FALSE(Apply(presence, ignored)) << ignored;
    EXPECT_EQ(presence.status, StatusType::Idle);
  }
  EXPECT_TRUE(Apply(presence, R"({"status":"unknown"})"));
  EXPECT_EQ(presence.status, StatusType::Unknown);
}

TEST(PresenceTest, ActivitiesOfThisApplicationAndCustomStatus) {
  Presence presence(StatusType::Online);
  // "other" has a foreign id and "stream" a type that is not accepted; "mine" qualifies by
  // application id and is then replaced by "child", which qualifies by its parent id.
  EXPECT_TRUE(Apply(presence, R"({"activities":[
    {"type":4,"state":"busy"},
    {"type":0,"name":"other","application_id":"7"},
    {"type":1,"name":"stream","application_id":"500"},
    {"type":0,"name":"mine","application_id":"500"},
    {"type":3,"name":"child","parent_application_id":600}]})"));
  EXPECT_EQ(presence.customStatus, "busy");
  ASSERT_TRUE(presence.activity);
  EXPECT_EQ(presence.activity->name, "child");  // the last qualifying element stays
  // The list is shorter, but the kept values are equal, so nothing counts as changed.
  EXPECT_FALSE(Apply(presence, R"({"activities":[{"type":4,"state":"busy"},
    {"type":3,"name":"child","parent_application_id":600}]})"));

  // Absent or not an array: both stay; an empty array clears both.
  EXPECT_FALSE(Apply(presence, R"({"activities":{}})"));
  EXPECT_TRUE(presence.customStatus && presence.activity);
  // The id matches but type 1 is filtered out, so both fields are cleared as if the list were
  // empty.
  EXPECT_TRUE(Apply(presence, R"({"activities":[{"type":1,"application_id":"500"}]})"));
  EXPECT_FALSE(presence.activity);
  EXPECT_FALSE(presence.customStatus);
  EXPECT_TRUE(Apply(presence, R"({"activities":[{"type":4}]})"));
  EXPECT_EQ(presence.customStatus, "");
  EXPECT_TRUE(Apply(presence, R"({"activities":[]})"));
  EXPECT_FALSE(presence.customStatus);

  // Hidden activities take any element, the last one staying.
  EXPECT_TRUE(Apply(presence, R"({"hidden_activities":[{"type":1},{"type":2,"name":"x"}]})"));
  EXPECT_EQ(presence.hiddenActivity->name, "x");
  // Equal to the element kept from the previous document, hence no change.
  EXPECT_FALSE(Apply(presence, R"({"hidden_activities":[{"type":2,"name":"x"}]})"));
  EXPECT_TRUE(Apply(presence, R"({"hidden_activities":[]})"));
  EXPECT_FALSE(presence.hiddenActivity);

  // A parent id of 0 matches nothing.
  Presence orphan(StatusType::Online);
  // Type 0 passes the type filter and there is no application id, so the outcome rests on the
  // parent comparison.
  orphan.FromJson(ParseJson(R"({"activities":[{"type":0,"parent_application_id":"0"}]})"), 1, 0);
  EXPECT_FALSE(orphan.activity);
}

}  // namespace
}  // namespace discord
