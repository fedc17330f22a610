// User and relationship handles as a caller reads them through the exported accessors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "public/cvelmora.h"
#include "websocket/json_utils.h"
#include "websocket/service_addresses.h"
#include "websocket/user_handle.h"

namespace discord {
namespace {

// The bytes are copied before Discord_Free, which wipes the buffer as well as releasing it. The
// length comes from text.size, so the copy does not depend on a terminating zero.
std::string Take(Discord_String text) {
  std::string copy(reinterpret_cast<char*>(text.ptr), text.size);
  Discord_Free(text.ptr);
  return copy;
}

TEST(CvelmoraUsersTest, UserHandleAccessorsAndSharedCopies) {
  auto user = std::make_shared<User>();
  // With false the record is filled from a full object. The later call with true leaves out
  // username and the old one stays, so that flag marks a partial update.
  user->FromJson(ParseJson(R"({"id":"80351110224678912","username":"nelly","avatar":"a_1b2c"})"),
                 false);
  // The handle owns this heap object, and Discord_UserHandle_Drop at the end releases it.
  Discord_UserHandle handle{new UserHandle(user, {}, {})};
  Discord_UserHandle copy{};
  Discord_UserHandle_Clone(&copy, &handle);

  EXPECT_EQ(Discord_UserHandle_Id(&handle), 80351110224678912u);
  Discord_String text{};
  // There is no global_name yet, so the display name falls back to the username, nelly.
  Discord_UserHandle_DisplayName(&handle, &text);
  EXPECT_EQ(Take(text), "nelly");
  // A false answer hands over no buffer. The text record still carries the pointer already freed
  // by Take, so it must not be taken again here.
  EXPECT_FALSE(Discord_UserHandle_GlobalName(&handle, &text));
  ASSERT_TRUE(Discord_UserHandle_Avatar(&handle, &text));
  EXPECT_EQ(Take(text), "a_1b2c");
  // Discord marks an animated avatar with the hash prefix a_, so the first type, Gif, picks the
  // extension and the Webp passed for still images goes unused.
  Discord_UserHandle_AvatarUrl(&handle, Discord_UserHandle_AvatarType_Gif,
                               Discord_UserHandle_AvatarType_Webp, &text);
  EXPECT_EQ(Take(text),
            CurrentServiceAddresses().cdnBase + "/avatars/80351110224678912/a_1b2c.gif");
  Discord_UserHandle_AvatarTypeToString(Discord_UserHandle_AvatarType_Jpeg, &text);
  EXPECT_EQ(Take(text), "jpeg");
  EXPECT_FALSE(Discord_UserHandle_IsProvisional(&handle));
  EXPECT_EQ(Discord_UserHandle_Status(&handle), 1);  // offline: no presence known

  // Both handles share the record: a change shows through the copy.
  user->FromJson(ParseJson(R"({"id":"80351110224678912","global_name":"Nel"})"), true);
  Discord_UserHandle_DisplayName(&copy, &text);
  EXPECT_EQ(Take(text), "Nel");
  Discord_UserHandle_Username(&copy, &text);
  EXPECT_EQ(Take(text), "nelly");

  Discord_RelationshipHandle relationship{};
  // No relationship was given for this user, yet a handle still comes back, with the user's id and
  // type 0. It is a separate object and needs its own Drop.
  Discord_UserHandle_Relationship(&handle, &relationship);
  EXPECT_EQ(Discord_RelationshipHandle_Id(&relationship), 80351110224678912u);
  EXPECT_EQ(Discord_RelationshipHandle_DiscordRelationshipType(&relationship), 0);
  Discord_RelationshipHandle_Drop(&relationship);

  Discord_UserHandle_Drop(&copy);
  Discord_UserHandle_Drop(&handle);
}

TEST(CvelmoraUsersTest, RelationshipWithoutAKnownUser) {
  auto friendship = std::make_shared<Relationship>(42, 1);
  friendship->isSpamRequest = false;
  Discord_RelationshipHandle handle{new RelationshipHandle(friendship, nullptr, {})};
  Discord_RelationshipHandle copy{};
  Discord_RelationshipHandle_Clone(&copy, &handle);
  EXPECT_EQ(Discord_RelationshipHandle_Id(&copy), 42u);
  EXPECT_EQ(Discord_RelationshipHandle_DiscordRelationshipType(&copy), 1);
  EXPECT_EQ(Discord_RelationshipHandle_GameRelationshipType(&copy), 0);
  EXPECT_FALSE(Discord_RelationshipHandle_IsSpamRequest(&copy));
  // The address of another handle serves as a marker that is easy to recognise. It is compared and
  // not dropped, because it does not point to a UserHandle.
  Discord_UserHandle untouched{&copy};
  EXPECT_FALSE(Discord_RelationshipHandle_User(&handle, &untouched));
  EXPECT_EQ(untouched.opaque, &copy);
  Discord_RelationshipHandle_Drop(&copy);
  Discord_RelationshipHandle_Drop(&handle);
}

}  // namespace
}  // namespace discord
