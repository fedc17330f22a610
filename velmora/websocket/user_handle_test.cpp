/*
 * Checks handles built without a store or gateway, so every read takes the path without a lock and
 * every store lookup ends in its fallback. The cases cover the choice of display name, the
 * composed avatar addresses, and the defaults of empty and one-sided handles.
 */
#include "websocket/user_handle.h"

#include <gtest/gtest.h>

#include <string>

#include "websocket/json_utils.h"
#include "websocket/service_addresses.h"

namespace discord {
namespace {

UserHandle Make(const std::string& json) {
  auto user = std::make_shared<User>();
  user->FromJson(ParseJson(json), false);
  return UserHandle(user, {}, {});
}

TEST(UserHandleTest, DisplayNameFollowsTheGlobalNameEvenWhenEmpty) {
  EXPECT_EQ(Make(R"({"id":"1","username":"u","global_name":"G"})").DisplayName(), "G");
  EXPECT_EQ(Make(R"({"id":"1","username":"u","global_name":""})").DisplayName(), "");
  EXPECT_EQ(Make(R"({"id":"1","username":"u","global_name":null})").DisplayName(), "u");
  EXPECT_TRUE(Make(R"({"id":"1","public_flags":8388608})").IsProvisional());
}

TEST(UserHandleTest, AvatarUrls) {
  using T = UserHandle::AvatarType;
  // Taken from the current addresses, so the expectations hold whichever content network base is
  // set.
  const std::string base = CurrentServiceAddresses().cdnBase;
  struct Case {
    std::string user;
    T animated;
    T still;
    std::string path;
  };
  // The last four cases have no usable avatar, an empty one counting as none. They give 5 by the
  // id rule, 1337 % 5 = 2, 4 for "9x" because reading stops at the x, and 0 without a
  // discriminator.
  const Case cases[] = {
      {R"({"id":"80351110224678912","avatar":"a_1b2c"})", T::Gif, T::Webp,
       "/avatars/80351110224678912/a_1b2c.gif"},
      {R"({"id":"80351110224678912","avatar":"1b2c"})", T::Gif, T::Webp,
       "/avatars/80351110224678912/1b2c.webp"},
      {R"({"id":"80351110224678912","avatar":"1b2c"})", T::Gif, T::Gif,
       "/avatars/80351110224678912/1b2c.png"},
      {R"({"id":"80351110224678912","avatar":"1b2c"})", T::Gif, static_cast<T>(9),
       "/avatars/80351110224678912/1b2c.jpeg"},
      // (80351110224678912 >> 22) % 6 == 5
      {R"({"id":"80351110224678912","discriminator":"0"})", T::Gif, T::Png, "/embed/avatars/5.png"},
      {R"({"id":"80351110224678912","discriminator":"1337","avatar":""})", T::Gif, T::Png,
       "/embed/avatars/2.png"},
      {R"({"id":"80351110224678912","discriminator":"9x"})", T::Gif, T::Png,
       "/embed/avatars/4.png"},
      {R"({"id":"80351110224678912"})", T::Gif, T::Png, "/embed/avatars/0.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Make(c.user).AvatarUrl(c.animated, c.still), base + c.path) << c.user;
  }
  EXPECT_EQ(UserHandle().AvatarUrl(T::Gif, T::Png), base + "/embed/avatars/0.png");
  // 300 bytes exceed the limit whatever the base's length, so the result must be cut to exactly
  // 199.
  const std::string longHash(300, 'f');
  EXPECT_EQ(Make(R"({"id":"1","avatar":")" + longHash + "\"}").AvatarUrl(T::Gif, T::Png).size(),
            199u);
}

TEST(UserHandleTest, EmptyAndStorelessHandlesAnswerDefaults) {
  const UserHandle empty;
  EXPECT_EQ(empty.Id(), 0u);
  EXPECT_EQ(empty.Username(), "");
  EXPECT_FALSE(empty.GlobalName());
  EXPECT_FALSE(empty.Presence());
  EXPECT_EQ(empty.Status(), StatusType::Offline);
  EXPECT_EQ(empty.Relationship().Id(), 0u);

  // Without a store the id still comes from the user record, while both types fall back to 0.
  const RelationshipHandle none = Make(R"({"id":"5"})").Relationship();
  EXPECT_EQ(none.Id(), 5u);
  EXPECT_EQ(none.Type(), 0);
  EXPECT_EQ(none.GameRelationshipType(), 0);
  EXPECT_FALSE(none.User());

  // Type 1 with the spam flag set shows that the flag alone is not enough. The played-game flag
  // makes HasGame true although the missing game side is filled in with type 0.
  auto friendSide = std::make_shared<Relationship>(ParseJson(R"({"id":"5","type":1,
      "is_spam_request":true,"has_played_game":true})"));
  const RelationshipHandle onlyDiscord(friendSide, nullptr, {});
  EXPECT_FALSE(onlyDiscord.IsSpamRequest());  // reported for incoming requests only
  EXPECT_TRUE(onlyDiscord.HasGame());
  EXPECT_EQ(onlyDiscord.GameRelationshipType(), 0);
  // The reverse case: the discord side is made up from id 5, and HasGame follows from the game
  // side's type 1.
  const RelationshipHandle onlyGame(nullptr, std::make_shared<Relationship>(5, 1), {});
  EXPECT_EQ(onlyGame.Id(), 5u);
  EXPECT_EQ(onlyGame.Type(), 0);
  EXPECT_TRUE(onlyGame.HasGame());
}

}  // namespace
}  // namespace discord
