/*
 * Checks the wrappers against a fake library that counts live handles and allocations and fires
 * callbacks on request. The fixture compares those counts around a test, so a leak or double
 * release shows up even where the test body looks only at values. Events queued through the fake
 * reach the callbacks when Discord_RunCallbacks is called.
 */
#include "bridge/velmorapp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "bridge/testing/fake_velmora.h"

namespace velmorapp {
namespace {

class VelmorappTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handles_before_ = velmora_fake::live_handles();
    allocations_before_ = velmora_fake::live_allocations();
  }
  // Runs after the test body's locals are gone, so wrappers have already dropped their handles.
  // The fake is reset before the counts are compared with those from SetUp.
  void TearDown() override {
    velmora_fake::reset();
    EXPECT_EQ(velmora_fake::live_handles(), handles_before_);
    EXPECT_EQ(velmora_fake::live_allocations(), allocations_before_);
  }
  int handles_before_ = 0;
  int allocations_before_ = 0;
};

TEST_F(VelmorappTest, AHandleIsDroppedOnceByItsLastOwner) {
  velmora_fake::set_users({{7, "ana", "Ana", "", 0}});
  velmora_fake::set_current_user(7);
  Client client;
  // Read after the client exists, so its own handle is part of the baseline.
  const int before = velmora_fake::live_handles();
  {
    std::optional<UserHandle> user = client.GetCurrentUserV2();
    // Two separate questions: whether the optional holds a wrapper, and whether that wrapper owns
    // a handle.
    ASSERT_TRUE(user && *user);
    EXPECT_EQ(velmora_fake::live_handles(), before + 1);
    UserHandle moved = std::move(*user);
    EXPECT_FALSE(*user);
    EXPECT_EQ(moved.Id(), 7u);
    user.reset();  // the moved-from wrapper drops nothing
    EXPECT_EQ(velmora_fake::live_handles(), before + 1);
  }
  EXPECT_EQ(velmora_fake::live_handles(), before);

  velmora_fake::set_current_user(std::nullopt);
  EXPECT_FALSE(client.GetCurrentUserV2().has_value());
  EXPECT_EQ(velmora_fake::live_handles(), before);
}

TEST_F(VelmorappTest, RelationshipListsReleaseTheLibrarysArrayEvenWhenEmpty) {
  Client client;
  const int allocations = velmora_fake::live_allocations();
  // The temporary list is gone at the end of this statement, so the next check sees only what the
  // call itself left behind.
  EXPECT_TRUE(client.GetRelationships().empty());
  EXPECT_EQ(velmora_fake::live_allocations(), allocations);

  // The first entry reads as Discord type 1, Friend; the second as game type 1, Friend, and it has
  // no user.
  velmora_fake::set_relationships({{1, 0, 5}, {3, 1, 0}});
  auto list = client.GetRelationships();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].DiscordRelationshipType(), RelationshipType::Friend);
  EXPECT_EQ(list[1].GameRelationshipType(), RelationshipType::Friend);
  EXPECT_FALSE(list[1].User().has_value());
  EXPECT_EQ(velmora_fake::live_allocations(), allocations);
}

TEST_F(VelmorappTest, CallbackTextsAreCopiedAndTheLibrarysBuffersReleased) {
  Client client;
  AuthorizationArgs args;
  args.SetClientId(9);
  std::string code;
  std::string uri;
  bool successful = false;
  int held_during_call = 0;
  // args is an lvalue, so this also goes through the cloning copy constructor.
  client.Authorize(args, [&](ClientResult result, std::string c, std::string u) {
    held_during_call = velmora_fake::live_allocations();
    successful = result.Successful();
    code = std::move(c);
    uri = std::move(u);
  });
  ASSERT_TRUE(velmora_fake::complete_authorize({}, "the-code", "http://127.0.0.1:1/cb"));
  const int allocations = velmora_fake::live_allocations();
  Discord_RunCallbacks();
  EXPECT_TRUE(successful);
  EXPECT_EQ(code, "the-code");
  EXPECT_EQ(uri, "http://127.0.0.1:1/cb");
  // Both texts are released after the function returned, not before.
  EXPECT_EQ(held_during_call, allocations + 2);
  EXPECT_EQ(velmora_fake::live_allocations(), allocations);
}

TEST_F(VelmorappTest, NothingRaisedInACallbackReachesTheLibrary) {
  Client client;
  int calls = 0;
  client.SetUserUpdatedCallback([&](std::uint64_t) {
    ++calls;
    // The count is raised before the throw, so a final value of 1 shows that the function ran and
    // its exception was stopped.
    throw std::runtime_error("boom");
  });
  client.SetStatusChangedCallback(nullptr);  // empty: the call itself raises
  velmora_fake::fire_user_updated(4);
  // Status 3 is Ready and error 0 is None; the values do not matter, as the empty function throws
  // before using them.
  velmora_fake::fire_status(3, 0, 0);
  Discord_RunCallbacks();
  EXPECT_EQ(calls, 1);
}

// Uses no fixture because the statement dies in a child process, where counts could not be
// compared. The pattern accepts any line number, so edits to the header do not break it.
TEST(VelmorappDeathTest, UsingAWrapperThatOwnsNothingStopsTheProcess) {
  EXPECT_DEATH(
      {
        Client client;
        Client moved = std::move(client);
        client.Connect();
      },
      "Connect: velmorapp.h:[0-9]+: .*state_ == DiscordObjectState::Owned");
}

}  // namespace
}  // namespace velmorapp
