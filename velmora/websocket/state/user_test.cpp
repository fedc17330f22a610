/*
 * Pins down how full and partial reads of a user differ: which fields are reset, which are kept
 * and when a change is reported.
 */
#include "websocket/state/user.h"

#include <gtest/gtest.h>

#include "websocket/json_utils.h"

namespace discord {
namespace {

TEST(UserTest, AFullReadFillsEveryFieldAndResetsWhatIsMissing) {
  User user;
  EXPECT_TRUE(user.FromJson(ParseJson(R"({
    "id": "80351110224678912", "username": "nelly", "discriminator": "1337",
    "avatar": "8342729096ea3675442027381ff50dfe", "global_name": "Nelly", "bot": true,
    "premium_type": 2, "public_flags": 8388608
  })"),
                            false));
  EXPECT_EQ(user.id, 80351110224678912u);
  EXPECT_EQ(user.username, "nelly");
  EXPECT_EQ(user.discriminator, "1337");
  EXPECT_EQ(user.avatar, "8342729096ea3675442027381ff50dfe");
  EXPECT_FALSE(user.banner);
  EXPECT_EQ(user.globalName, "Nelly");
  EXPECT_TRUE(user.bot);
  EXPECT_EQ(user.premiumType, 2u);
  // 8388608 is 2 to the power 23, so exactly the provisional bit is set.
  EXPECT_EQ(user.publicFlags & User::kProvisionalFlag, User::kProvisionalFlag);

  // A full read with "global_name": null clears it; a partial one keeps it.
  User partial = user;
  // The null is ignored in a partial read, so nothing changed and the answer is false.
  EXPECT_FALSE(
      partial.FromJson(ParseJson(R"({"id":"80351110224678912","global_name":null})"), true));
  EXPECT_EQ(partial.globalName, "Nelly");
  // All other members repeat the stored values, so the true answer can come only from the cleared
  // global name.
  EXPECT_TRUE(user.FromJson(ParseJson(R"({"id":"80351110224678912","username":"nelly",
    "discriminator":"1337","avatar":"8342729096ea3675442027381ff50dfe","global_name":null,
    "bot":true,"premium_type":2,"public_flags":8388608})"),
                            false));
  EXPECT_FALSE(user.globalName);
}

TEST(UserTest, APartialReadReportsOnlyRealChanges) {
  User user;
  user.FromJson(ParseJson(R"({"id":"1","username":"a","bot":true,"premium_type":1})"), false);
  // The missing "bot" and "premium_type" neither reset their fields nor count as changes, as the
  // checks below confirm.
  EXPECT_FALSE(user.FromJson(ParseJson(R"({"id":"1","username":"a"})"), true));
  EXPECT_TRUE(user.FromJson(ParseJson(R"({"id":"1","username":"b"})"), true));
  EXPECT_TRUE(user.bot);
  EXPECT_EQ(user.premiumType, 1u);
  // The id alone never counts as a change; ill-typed members leave their fields alone.
  EXPECT_FALSE(user.FromJson(ParseJson(R"({"id":"2","premium_type":-1,"bot":"yes"})"), true));
  EXPECT_EQ(user.id, 2u);
  EXPECT_EQ(user.premiumType, 1u);
  EXPECT_TRUE(user.bot);
  // Not an object: a full read resets, a partial one keeps.
  EXPECT_FALSE(user.FromJson(ParseJson("[]"), true));
  // A JSON text has no members, so the full read empties the username "b" and turns bot off, which
  // is reported as a change.
  EXPECT_TRUE(user.FromJson(ParseJson("\"text\""), false));
  EXPECT_EQ(user.username, "");
}

}  // namespace
}  // namespace discord
