/*
 * Drives the flat bridge functions against a fake library and checks the events delivered, the
 * texts the getters return and the library calls the fake has logged. A test typically starts work
 * with a flat function, waits for the matching call in the log, answers it with a complete_
 * function or fires a callback, and then waits for events. The bridge works on its own thread, so
 * settle() gives a check that something did not happen a definite moment to hold at. The fake's
 * log and settings are shared by the tests, which is why they are reset once a bridge has been
 * destroyed.
 */
#include "bridge/parvela_discord_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_cache.h"
#include "bridge/bridge_object.h"
#include "bridge/bridge_session.h"
#include "bridge/testing/event_recorder.h"
#include "bridge/testing/fake_velmora.h"

namespace {

using bridge_testing::Event;
using bridge_testing::take;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Pair;
using velmora_fake::failure;
using Recorder = bridge_testing::EventRecorder;

// Not zero, because authorize and resume are refused for application id 0. It shows up again in
// the logged calls, as in "GetToken 1234".
constexpr std::uint64_t kAppId = 1234;
// Status numbers as the library reports them through fire_status. They are not the bridge's own
// states: disconnected is 0 here and 1 in parvela_discord_bridge_state.
constexpr int kDisconnected = 0, kReady = 3, kReconnecting = 4;

// Holds the bridge worker inside the event function at the first event of `kind` until open():
// what the library reports meanwhile queues up and reaches the bridge as one batch of callbacks.
class WorkerGate {
 public:
  // Installs a hook that runs on the worker, inside the event function. Create the gate before
  // causing the event it is to stop at, or the worker will already have passed.
  WorkerGate(Recorder& events, int kind) : state_(std::make_shared<State>()) {
    events.hook_ = [state = state_, kind](int delivered) {
      if (delivered != kind) return;
      std::unique_lock lock(state->mutex);
      // The flag stays set after the first stop, so a gate holds the worker once; later events of
      // the same kind pass straight through, also after open().
      if (state->held) return;
      state->held = true;
      state->changed.notify_all();
      // Waiting releases the mutex, which lets wait_held() and open() take it from the test thread
      // while the worker stands here. One condition variable serves both directions, so both sides
      // notify.
      state->changed.wait(lock, [&] { return state->open; });
    };
  }
  // Returns false after ten seconds, so an event that does not come fails the test instead of
  // hanging it. Once it returns true, the worker does nothing until open().
  bool wait_held() {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->held; });
  }
  // A held worker cannot be joined, so the gate has to be opened for destroy to finish. Opening
  // before the event arrives is harmless: the wait then ends at once.
  void open() {
    {
      std::lock_guard lock(state_->mutex);
      state_->open = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool open = false;
  };
  // Shared with the hook, which the worker may still call after the gate is gone.
  std::shared_ptr<State> state_;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The recorder is the callback's context, so it has to outlive the worker. It does, because
  // TearDown joins the worker before the fixture's members are destroyed.
  void SetUp() override {
    bridge_ = parvela_discord_bridge_create(kAppId, &Recorder::on_event, &events_);
  }
  // Destroy comes first: it still calls the library, and resetting the fake before the worker has
  // ended would mix those calls into the next test. A test that destroyed the bridge itself sets
  // bridge_ to null, which destroy ignores.
  void TearDown() override {
    parvela_discord_bridge_destroy(bridge_);
    velmora_fake::reset();
  }

  // Everything posted so far has run, and its library callbacks with it. The worker runs the
  // library's callbacks after the tasks of its round, so the round that ran the first marker may
  // still be running them when the marker is seen: only a second marker, which runs in a later
  // round, shows that they have run.
  void settle() {
    for (int round = 0; round < 2; ++round) {
      // Counted before posting, so the wait is for this marker and not an older one: with three
      // calls logged it waits for the fourth.
      const std::size_t done = count_calls("OpenConnectedGames");
      ASSERT_TRUE(parvela_discord_bridge_open_social_settings(bridge_));
      ASSERT_TRUE(velmora_fake::wait_for_calls("OpenConnectedGames", done + 1));
    }
  }
  // Matches from the start of the logged text, so "Connect" does not count "Disconnect" and
  // "Authorize" does not count "AbortAuthorize". A longer prefix narrows the count to particular
  // arguments.
  static std::size_t count_calls(std::string_view prefix) {
    std::size_t n = 0;
    for (const auto& call : velmora_fake::calls())
      if (call.rfind(prefix, 0) == 0) ++n;
    return n;
  }
  // Makes user 1 the current user, gives it three friends and reports Ready. With the texts empty
  // before, this brings three events: connected, current user, friends. Tests add their own events
  // to that count.
  void connect_with_friends() {
    velmora_fake::set_users({{1, "me", "Me", "https://cdn/a.png", 0},
                             {2, "bo", "Bo \"B\"", "", 6},
                             {3, "cy", "Cy", "", 5},
                             {4, "di", "Di", "", 4}});
    velmora_fake::set_current_user(1);
    // The last number of an entry is the user id, the first two are its Discord and game
    // relationship. Users 2, 3 and 4 become a Discord friend, a game friend and both. User 5 has
    // another relationship kind and id 0 is no user, so neither is listed, and the second entry
    // for user 3 does not list it twice. That makes the count of 3.
    velmora_fake::set_relationships(
        {{1, 0, 2}, {0, 1, 3}, {1, 1, 4}, {3, 0, 5}, {1, 0, 0}, {2, 0, 3}});
    velmora_fake::fire_status(kReady, 0, 0);
  }

  Recorder events_;
  ParvelaDiscordBridge* bridge_ = nullptr;
};

// A new bridge has made one library call, setting the application id, and has not tried to
// connect.
TEST_F(BridgeTest, StartsDisconnectedWithEmptyTextsAndNoEvent) {
  ASSERT_NE(bridge_, nullptr);
  EXPECT_TRUE(parvela_discord_bridge_is_available(bridge_));
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  EXPECT_EQ(take(parvela_discord_bridge_current_user(bridge_)), "null");
  EXPECT_EQ(take(parvela_discord_bridge_friends(bridge_)), "[]");
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
  EXPECT_EQ(take(parvela_discord_bridge_build_info(bridge_)),
            R"({"mode":"real","sdkVersion":"provided"})");
  EXPECT_EQ(
      take(parvela_discord_bridge_capabilities(bridge_)),
      R"({"friendsList":true,"directTextMessages":true,"directAttachments":false,"messageHistory":false,"presence":true})");
  EXPECT_THAT(velmora_fake::calls(), ElementsAre("SetApplicationId 1234"));
  // Gives the running worker full rounds in which it could have sent something, before the event
  // list is found empty.
  settle();
  EXPECT_TRUE(events_.events().empty());
}

// Needs no fixture, since a null bridge has no worker and reaches no library.
TEST(BridgeNull, EveryFunctionAnswersANullBridge) {
  EXPECT_FALSE(parvela_discord_bridge_is_available(nullptr));
  EXPECT_EQ(parvela_discord_bridge_state(nullptr), PARVELA_DISCORD_BRIDGE_STATE_ERROR);
  EXPECT_EQ(take(parvela_discord_bridge_build_info(nullptr)),
            R"({"mode":"error","sdkVersion":null})");
  // The length of the all-false text, which is one character longer per capability that turns from
  // true to false.
  EXPECT_EQ(take(parvela_discord_bridge_capabilities(nullptr)).size(), 114u);
  EXPECT_EQ(take(parvela_discord_bridge_current_user(nullptr)), "null");
  EXPECT_EQ(take(parvela_discord_bridge_friends(nullptr)), "[]");
  // An empty text is still a real buffer: one zero byte, with len 0. A null data pointer would
  // mean that the allocation failed, and releasing that is allowed too, as the last of these calls
  // shows.
  BridgeString token = parvela_discord_bridge_refresh_token(nullptr);
  ASSERT_NE(token.data, nullptr);
  EXPECT_EQ(token.len, 0u);
  EXPECT_EQ(token.data[0], 0);
  parvela_discord_bridge_free_string(token);
  parvela_discord_bridge_free_string({nullptr, 0});
  EXPECT_FALSE(parvela_discord_bridge_authorize(nullptr));
  EXPECT_FALSE(parvela_discord_bridge_resume(nullptr, "r"));
  EXPECT_FALSE(parvela_discord_bridge_disconnect(nullptr));
  EXPECT_FALSE(parvela_discord_bridge_refresh_friends(nullptr));
  EXPECT_FALSE(parvela_discord_bridge_send_text(nullptr, "1", "hi", "r"));
  EXPECT_FALSE(parvela_discord_bridge_open_message(nullptr, "1"));
  EXPECT_FALSE(parvela_discord_bridge_open_social_settings(nullptr));
  parvela_discord_bridge_destroy(nullptr);
}

// Application id 0 still gives a working bridge; only signing in and resuming are refused. Other
// work is queued as usual. The test has no fixture, so it destroys the bridge and resets the fake
// itself.
TEST(BridgeNoApplication, RefusesSignInAndResume) {
  ParvelaDiscordBridge* bridge = parvela_discord_bridge_create(0, nullptr, nullptr);
  ASSERT_NE(bridge, nullptr);
  EXPECT_FALSE(parvela_discord_bridge_authorize(bridge));
  EXPECT_FALSE(parvela_discord_bridge_resume(bridge, "refresh"));
  EXPECT_TRUE(parvela_discord_bridge_refresh_friends(bridge));
  EXPECT_EQ(parvela_discord_bridge_state(bridge), PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  parvela_discord_bridge_destroy(bridge);
  // The client's callback holders came back through the queue and were freed by destroy.
  EXPECT_EQ(velmora_fake::pending_callbacks(), 0u);
  velmora_fake::reset();
}

// Leading zeros are dropped and the id is read as decimal, so "00042" reaches the library as 42.
// Opening a message has no event of its own, whatever comes of it.
TEST_F(BridgeTest, OpeningPassesTheParsedIdAndReportsNothing) {
  ASSERT_TRUE(parvela_discord_bridge_open_message(bridge_, "00042"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("OpenMessageInDiscord 42"));
  settle();
  settle();
  EXPECT_TRUE(events_.events().empty());
}

// Tries both sides of the length limit: 8,000 bytes are queued, 8,001 are not. The 2,001 emoji are
// far fewer than 8,000 characters, yet are refused for their 8,004 bytes.
TEST_F(BridgeTest, SendTextChecksItsArgumentsBeforeQueueing) {
  const std::string longest(8000, 'a');
  const std::string too_long(8001, 'a');
  std::string wide;
  for (int i = 0; i < 2001; ++i) wide += "\xF0\x9F\x98\x80";  // 8,004 bytes
  EXPECT_TRUE(parvela_discord_bridge_send_text(bridge_, "42", longest.c_str(), "r1"));
  EXPECT_FALSE(parvela_discord_bridge_send_text(bridge_, "42", too_long.c_str(), "r2"));
  EXPECT_FALSE(parvela_discord_bridge_send_text(bridge_, "42", wide.c_str(), "r3"));
  EXPECT_FALSE(parvela_discord_bridge_send_text(bridge_, "42", "", "r4"));
  EXPECT_FALSE(parvela_discord_bridge_send_text(bridge_, "42", "hi", ""));
  EXPECT_FALSE(parvela_discord_bridge_send_text(bridge_, "0", "hi", "r5"));
  EXPECT_FALSE(parvela_discord_bridge_send_text(bridge_, nullptr, "hi", "r6"));
  // A sign is not part of a decimal id, so this is refused before anything is queued.
  EXPECT_FALSE(parvela_discord_bridge_open_message(bridge_, "-1"));
  // Only the first was queued; not connected, it is answered without the library.
  EXPECT_THAT(events_.wait(1),
              ElementsAre(Pair(5, R"({"requestId":"r1","message":"Discord is not connected"})")));
  settle();
  EXPECT_EQ(count_calls("SendUserMessage"), 0u);
}

// Pins the order an application can rely on: the state first, then the current user, then the
// friends.
TEST_F(BridgeTest, ReadyReportsConnectedThenTheUserThenTheFriends) {
  connect_with_friends();
  EXPECT_THAT(events_.wait(3),
              ElementsAre(Pair(1, R"({"state":"connected"})"), Pair(8, R"({"updated":true})"),
                          Pair(2, R"({"count":3})")));
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  // The animated and static parameters are added by the bridge; the avatar address given to the
  // fake has none.
  EXPECT_EQ(
      take(parvela_discord_bridge_current_user(bridge_)),
      R"({"id":"1","username":"me","displayName":"Me","avatarUrl":"https://cdn/a.png?animated=0&static=1","isBot":false})");
  // The friends without an avatar get null, not an empty text, and the quotes in a display name
  // come out escaped. The presence is the user's status number translated: 6 is online, 5 offline
  // and 4 doNotDisturb.
  EXPECT_EQ(
      take(parvela_discord_bridge_friends(bridge_)),
      R"([{"user":{"id":"2","username":"bo","displayName":"Bo \"B\"","avatarUrl":null,"isBot":false},"relationshipKind":"discord","presence":"online","isFavorite":false},)"
      R"({"user":{"id":"3","username":"cy","displayName":"Cy","avatarUrl":null,"isBot":false},"relationshipKind":"game","presence":"offline","isFavorite":false},)"
      R"({"user":{"id":"4","username":"di","displayName":"Di","avatarUrl":null,"isBot":false},"relationshipKind":"discordAndGame","presence":"doNotDisturb","isFavorite":false}])");

  // Nothing changed: nothing to report. A changed name of the current user: kind 8 only.
  ASSERT_TRUE(parvela_discord_bridge_refresh_friends(bridge_));
  settle();
  EXPECT_EQ(events_.events().size(), 3u);
  velmora_fake::set_users({{1, "me", "Me Too", "https://cdn/a.png", 0},
                           {2, "bo", "Bo \"B\"", "", 6},
                           {3, "cy", "Cy", "", 5},
                           {4, "di", "Di", "", 4}});
  // User 99 is neither the current user nor a friend, yet any user report rebuilds the texts. The
  // rebuild finds the new name of user 1 and reports kind 8; the friends text is unchanged and
  // brings no kind 2. The report about user 99 itself follows.
  velmora_fake::fire_user_updated(99);
  EXPECT_THAT(events_.wait(5),
              ElementsAre(Pair(1, ::testing::_), Pair(8, ::testing::_), Pair(2, ::testing::_),
                          Pair(8, R"({"updated":true})"), Pair(3, R"({"userId":"99"})")));
}

// Includes 42, a number outside the run of 0 to 7, to show that a status the bridge does not know
// becomes "unknown" instead of failing.
TEST_F(BridgeTest, PresenceTableCoversEveryStatus) {
  const std::pair<int, const char*> table[] = {{0, "online"}, {1, "offline"},      {2, "unknown"},
                                               {3, "idle"},   {4, "doNotDisturb"}, {5, "offline"},
                                               {6, "online"}, {7, "unknown"},      {42, "unknown"}};
  std::vector<velmora_fake::User> users;
  std::vector<velmora_fake::Relationship> relationships;
  for (const auto& [status, name] : table) {
    // One friend per status, with ids 100 to 107 and 142, listed in the order of the table.
    const auto id = static_cast<std::uint64_t>(100 + status);
    users.push_back({id, "u", "u", "", status});
    relationships.push_back({1, 0, id});
  }
  velmora_fake::set_users(users);
  velmora_fake::set_relationships(relationships);
  velmora_fake::fire_status(kReady, 0, 0);
  // Two events and not three, because no current user is set: connected and friends.
  events_.wait(2);
  const std::string friends = take(parvela_discord_bridge_friends(bridge_));
  std::size_t at = 0;
  for (const auto& [status, name] : table) {
    // The search goes on from just behind the last match. Nine friends have to supply nine matches
    // in the table's order, so a single wrong presence leaves a later row without one.
    at = friends.find(std::string("\"presence\":\"") + name + "\"", at);
    ASSERT_NE(at, std::string::npos) << status;
    ++at;
  }
}

// A presence storm reaches the bridge in batches of callbacks: each batch is one rebuild of the
// texts, whatever it reports, and the friends text shows every friend's last presence.
TEST_F(BridgeTest, ABurstOfPresenceChangesIsOneRebuildAndShowsTheLastPresence) {
  connect_with_friends();
  ASSERT_EQ(events_.wait(3).size(), 3u);
  // The first user report stops the worker inside its event, so the reports fired below pile up
  // and are handled as one batch when the gate opens.
  WorkerGate gate(events_, PARVELA_DISCORD_BRIDGE_EVENT_USER);
  velmora_fake::fire_user_updated(2);
  ASSERT_TRUE(gate.wait_held());
  // Read while the worker stands still, so the rebuild for the report that closed the gate is
  // already counted and the number cannot move.
  const std::size_t rebuilds = count_calls("GetRelationships");

  const int statuses[] = {0, 3, 4, 1};  // online, idle, doNotDisturb, offline
  std::vector<Event> expected = events_.events();
  // The friends event comes ahead of the 46 user events: the first report of the batch does the
  // rebuild, and that rebuild already sees the users as the last round left them.
  expected.emplace_back(2, R"({"count":3})");
  // The last round has index 22. User 2 then gets statuses[22 % 4], which is 4 or doNotDisturb,
  // and user 4 gets statuses[23 % 4], which is 1 or offline. These are the two presences looked
  // for at the end.
  for (int round = 0; round < 23; ++round) {
    velmora_fake::set_users({{1, "me", "Me", "https://cdn/a.png", 0},
                             {2, "bo", "Bo \"B\"", "", statuses[round % 4]},
                             {3, "cy", "Cy", "", 5},
                             {4, "di", "Di", "", statuses[(round + 1) % 4]}});
    velmora_fake::fire_user_updated(2);
    velmora_fake::fire_user_updated(4);
    expected.emplace_back(3, R"({"userId":"2"})");
    expected.emplace_back(3, R"({"userId":"4"})");
  }
  // A report of another kind in the same batch has to share the one rebuild too.
  velmora_fake::fire_relationship_created(3);
  gate.open();
  events_.wait(expected.size());
  settle();

  EXPECT_EQ(events_.events(), expected);
  // The whole burst of 47 reports costs one more read of the relationships.
  EXPECT_EQ(count_calls("GetRelationships"), rebuilds + 1);
  const std::string friends = take(parvela_discord_bridge_friends(bridge_));
  EXPECT_NE(
      friends.find(
          R"("id":"2","username":"bo","displayName":"Bo \"B\"","avatarUrl":null,"isBot":false},"relationshipKind":"discord","presence":"doNotDisturb")"),
      std::string::npos)
      << friends;
  EXPECT_NE(
      friends.find(
          R"("id":"4","username":"di","displayName":"Di","avatarUrl":null,"isBot":false},"relationshipKind":"discordAndGame","presence":"offline")"),
      std::string::npos)
      << friends;
}

// Texts emptied by a disconnection in the middle of a batch are rebuilt by the batch's later
// reports, as they would be by a batch of their own.
TEST_F(BridgeTest, TextsEmptiedInTheMiddleOfABatchComeBackWithItsNextReport) {
  connect_with_friends();
  ASSERT_EQ(events_.wait(3).size(), 3u);
  const std::string friends = take(parvela_discord_bridge_friends(bridge_));
  WorkerGate gate(events_, PARVELA_DISCORD_BRIDGE_EVENT_USER);
  velmora_fake::fire_user_updated(2);
  ASSERT_TRUE(gate.wait_held());
  // This report rebuilds the texts at the start of the batch and finds them unchanged. The
  // disconnection behind it empties them, so the rebuild already done must not count for the Ready
  // that comes next.
  velmora_fake::fire_user_updated(3);
  velmora_fake::fire_status(kDisconnected, 0, 0);
  velmora_fake::fire_status(kReady, 0, 0);
  gate.open();
  // After the report on user 3 there is no current-user or friends event until Ready, when both
  // texts are filled again from empty and so count as changed.
  EXPECT_THAT(events_.wait(9),
              ElementsAre(Pair(1, _), Pair(8, _), Pair(2, _), Pair(3, R"({"userId":"2"})"),
                          Pair(3, R"({"userId":"3"})"), Pair(1, R"({"state":"disconnected"})"),
                          Pair(1, R"({"state":"connected"})"), Pair(8, R"({"updated":true})"),
                          Pair(2, R"({"count":3})")));
  // The same text as before the batch, so nothing was lost by emptying and rebuilding within it.
  EXPECT_EQ(take(parvela_discord_bridge_friends(bridge_)), friends);
  EXPECT_NE(take(parvela_discord_bridge_current_user(bridge_)), "null");
}

// Fires four statuses and expects three events: a reconnect without an error is passed over, while
// the two errors and the plain disconnection are each reported with their own text.
TEST_F(BridgeTest, ConnectionErrorsAndDisconnection) {
  connect_with_friends();
  events_.wait(3);
  velmora_fake::fire_status(kReconnecting, 0, 0);  // no error: nothing
  // The third argument is the library's detail number, and for this kind of error it ends up in
  // the message.
  velmora_fake::fire_status(kReconnecting, 2, 4000);
  velmora_fake::fire_status(kDisconnected, 1, 0);  // the gateway could not be looked up
  velmora_fake::fire_status(kDisconnected, 0, 0);
  const auto events = events_.wait(6);
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[3], Event(1, R"({"state":"error","detail":"Discord connection error 4000"})"));
  EXPECT_EQ(events[4], Event(1, R"({"state":"error","detail":"Discord could not be reached"})"));
  EXPECT_EQ(events[5], Event(1, R"({"state":"disconnected"})"));
  // Losing the connection empties both texts, so a signed-out application does not go on showing
  // the old user.
  EXPECT_EQ(take(parvela_discord_bridge_current_user(bridge_)), "null");
  EXPECT_EQ(take(parvela_discord_bridge_friends(bridge_)), "[]");

  // A user and friends that come back are reported again.
  velmora_fake::fire_status(kReady, 0, 0);
  // Six events so far, plus connected, current user and friends. The last two are reported
  // although their content is the same as before, because the texts were emptied in between.
  EXPECT_EQ(events_.wait(9).size(), 9u);
}

// The worker follows a lost session on the bridge's clock, here moved by the test.
TEST_F(BridgeTest, ASessionLostPastTheGraceRefusesSendsAtOnceUntilReadyAgain) {
  // Shared with the clock function, which the bridge keeps until TearDown destroys it, after this
  // test's local variables are gone.
  auto elapsed = std::make_shared<std::atomic<std::int64_t>>(0);
  bridge_->core->now = [elapsed] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed->load()));
  };
  connect_with_friends();
  events_.wait(3);
  velmora_fake::fire_status(kReconnecting, 0, 0);
  // The worker has to see the lost session while the clock still reads zero. Were the clock moved
  // first, the loss could be dated from the later time and its grace would not be over.
  settle();
  *elapsed += std::chrono::duration_cast<std::chrono::milliseconds>(bridge::kSessionGrace).count();
  // The clock has moved by exactly the grace, so a loss that has lasted just that long already
  // counts.
  EXPECT_EQ(events_.wait(4).back(), Event(1, R"({"state":"refreshing"})"));
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_REFRESHING);

  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "2", "hi", "lost-1"));
  // The answer comes from the bridge itself, as the zero count below shows; the library is not
  // asked to send during a lost session.
  EXPECT_EQ(events_.wait(5).back(),
            Event(5, R"({"requestId":"lost-1","message":"Discord is not connected"})"));
  EXPECT_EQ(count_calls("SendUserMessage"), 0u);

  // The new session is trusted once it has held through a grace of its own.
  velmora_fake::fire_status(kReady, 0, 0);
  settle();
  // Ready alone does not end the refreshing state after a loss this long; the clock has not moved
  // since, so the new session's grace is still running.
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_REFRESHING);
  *elapsed += std::chrono::duration_cast<std::chrono::milliseconds>(bridge::kSessionGrace).count();
  EXPECT_EQ(events_.wait(6).back(), Event(1, R"({"state":"connected"})"));
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
}

// Sends four messages first and then answers them in the order sent, covering success, rate limit,
// failure and a success without a message id.
TEST_F(BridgeTest, SendAnswersCarryTheLibrarysResult) {
  velmora_fake::fire_status(kReady, 0, 0);
  events_.wait(1);
  // The quote in the request id has to come back escaped, or the answer would not be valid JSON.
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "42", "one", "a\"1"));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "42", "two", "r2"));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "42", "three", "r3"));
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "42", "four", "r4"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("SendUserMessage 42", 4));

  velmora_fake::complete_send({}, 777);
  // HTTP status 429 turns the answer into kind 6 where another failure is kind 5. The wait of 1.5
  // seconds is passed on with six decimals, and the message id given with the failure is reported
  // as well.
  auto limited = failure(2, 429, "You are being rate limited.");
  limited.retry_after = 1.5f;
  limited.retryable = true;
  velmora_fake::complete_send(limited, 778);
  // Message id 0 stands for none, so the expected text has no messageId field.
  velmora_fake::complete_send(failure(3, 0, "Client not ready"), 0);
  // A success without an id is still kind 4; the field is left out, not sent as "0".
  velmora_fake::complete_send({}, 0);
  const auto events = events_.wait(5);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(
      events[1],
      Event(
          4,
          R"({"requestId":"a\"1","messageId":"777","errorType":0,"errorCode":0,"httpStatus":200,"retryable":false,"retryAfterSeconds":0.000000})"));
  EXPECT_EQ(
      events[2],
      Event(
          6,
          R"({"requestId":"r2","messageId":"778","errorType":2,"errorCode":0,"httpStatus":429,"retryable":true,"retryAfterSeconds":1.500000,"message":"You are being rate limited."})"));
  EXPECT_EQ(
      events[3],
      Event(
          5,
          R"({"requestId":"r3","errorType":3,"errorCode":0,"httpStatus":0,"retryable":false,"retryAfterSeconds":0.000000,"message":"Client not ready"})"));
  EXPECT_EQ(events[4].first, 4);
  EXPECT_EQ(events[4].second.find("messageId"), std::string::npos);
}

// Follows a sign-in through its four library calls: Authorize, GetToken, UpdateToken and Connect.
// Each is made only once the one before has been answered with success.
TEST_F(BridgeTest, SignInExchangesTheCodeAndConnects) {
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Authorize"));
  EXPECT_EQ(count_calls("Authorize client=1234 scopes=openid sdk.social_layer challenge"), 1u);
  ASSERT_TRUE(velmora_fake::complete_authorize({}, "code-1", "http://127.0.0.1:5/cb"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("GetToken"));
  // The code and redirect address come from the authorization's answer. The verifier has to belong
  // to the challenge sent with Authorize, or a real token service would refuse the exchange.
  EXPECT_EQ(count_calls("GetToken 1234 code=code-1 verifier=verifier-text "
                        "redirect=http://127.0.0.1:5/cb"),
            1u);
  ASSERT_TRUE(velmora_fake::complete_token({}, "access-token-1111", "refresh-token-2222"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken"));
  EXPECT_EQ(count_calls("UpdateToken 1 access-token-1111"), 1u);
  // Readable before UpdateToken has been answered: the tokens are stored first, so an application
  // can save the refresh token even if the next step fails.
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "refresh-token-2222");
  ASSERT_TRUE(velmora_fake::complete_update({}));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Connect"));
  velmora_fake::fire_status(kReady, 0, 0);
  // No users are set in this test, so Ready brings the state event alone.
  EXPECT_THAT(events_.wait(2), ElementsAre(Pair(1, R"({"state":"authorizing"})"),
                                           Pair(1, R"({"state":"connected"})")));
}

// Fails a sign-in at the authorization and then another at the token update. The first ends as
// disconnected and the second as error, and both ask for a new sign-in with kind 7.
TEST_F(BridgeTest, SignInFailuresNameTheirStep) {
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Authorize"));
  velmora_fake::complete_authorize(failure(8, 0, "denied"), "", "");
  EXPECT_THAT(
      events_.wait(3),
      ElementsAre(
          Pair(1, R"({"state":"authorizing"})"),
          Pair(
              1,
              R"({"state":"disconnected","detail":"Discord authorization was denied or cancelled"})"),
          Pair(7, R"({"reason":"authorizationDenied"})")));

  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  // The log keeps the first attempt's call, so the second is awaited by its count.
  ASSERT_TRUE(velmora_fake::wait_for_calls("Authorize", 2));
  velmora_fake::complete_authorize({}, "code", "uri");
  ASSERT_TRUE(velmora_fake::wait_for_calls("GetToken"));
  velmora_fake::complete_token({}, "access-a", "refresh-a");
  ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken"));
  velmora_fake::complete_update(failure(2, 401, "Unauthorized"));
  // Three events from the first attempt, then authorizing, error and kind 7 from the second.
  auto events = events_.wait(6);
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[4],
            Event(1, R"({"state":"error","detail":"Discord rejected the OAuth token"})"));
  EXPECT_EQ(events[5], Event(7, R"({"reason":"tokenRejected"})"));
  // The new refresh token stays readable although the library refused the access token.
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "refresh-a");
}

// Resumes with a saved token and fails the refresh in five ways. HTTP 400 and 401 mean the grant
// was refused and bring kind 7; a 503, a 429 or no connection leave the saved token usable, so the
// application gets an error without being told to sign in again.
TEST_F(BridgeTest, OnlyARefusedGrantEndsASavedSession) {
  const struct {
    velmora_fake::Result result;
    std::vector<Event> tail;
  } cases[] = {
      {failure(2, 400, "invalid_grant"),
       {{1, R"({"state":"error","detail":"Discord OAuth token exchange failed"})"},
        {7, R"({"reason":"tokenExchangeFailed"})"}}},
      {failure(2, 401, ""),
       {{1, R"({"state":"error","detail":"Discord OAuth token exchange failed"})"},
        {7, R"({"reason":"tokenExchangeFailed"})"}}},
      {failure(2, 503, "Service Unavailable"),
       {{1,
         R"({"state":"error","detail":"Discord OAuth token request failed with HTTP status 503: Service Unavailable"})"}}},
      {failure(2, 429, "rate limited"),
       {{1,
         R"({"state":"error","detail":"Discord OAuth token request failed with HTTP status 429: rate limited"})"}}},
      {failure(1, 0, "Could not connect"),
       {{1,
         R"({"state":"error","detail":"Discord OAuth token request failed: Could not connect"})"}}},
  };
  // Counts the attempts, because the refresh calls of earlier cases stay in the log and look the
  // same.
  std::size_t resumes = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "saved-refresh"));
    ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken 1234 saved-refresh", ++resumes));
    // The resume task reported "refreshing" before it called the library.
    const auto before = events_.events().size();
    // The answer carries no tokens, as a failed request has none to give.
    velmora_fake::complete_token(c.result, "", "");
    events_.wait(before + c.tail.size());
  }
  const auto events = events_.events();
  std::vector<Event> expected;
  for (const auto& c : cases) {
    expected.push_back({1, R"({"state":"refreshing"})"});
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
  }
  // Compares the full list, so a kind 7 after one of the passing failures would show up as an
  // extra event.
  EXPECT_EQ(events, expected);
  EXPECT_EQ(count_calls("UpdateToken"), 0u);
  // The token handed to resume does not become the held one by itself; a held refresh token comes
  // from a successful answer.
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
}

TEST_F(BridgeTest, ATokenForTheSameUserWhileReadyEndsConnected) {
  velmora_fake::fire_status(kReady, 0, 0);
  events_.wait(1);
  // This session became Ready without tokens from the bridge, so there is nothing to refresh with.
  // The application is told that the session expires, and the state stays connected.
  velmora_fake::fire_token_expiring();
  events_.wait(2);
  // No refresh token held: only the notice.
  EXPECT_EQ(events_.events()[1], Event(7, R"({"reason":"sessionExpired"})"));

  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "r-1"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken"));
  velmora_fake::complete_token({}, "a-2", "r-2");
  ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken"));
  // The library is Ready already and will not report it again, so the bridge has to leave the
  // refreshing state on its own when the new token is accepted.
  velmora_fake::complete_update({});
  EXPECT_THAT(events_.wait(4), ElementsAre(Pair(1, ::testing::_), Pair(7, ::testing::_),
                                           Pair(1, R"({"state":"refreshing"})"),
                                           Pair(1, R"({"state":"connected"})")));
  // Calling Connect on a session that is up would be wrong; the new token is handed over with
  // UpdateToken alone.
  EXPECT_EQ(count_calls("Connect"), 0u);

  // Expiry with a refresh token held refreshes with it.
  velmora_fake::fire_token_expiring();
  // Uses "r-2", the token from the last answer, and not the "r-1" the session was resumed with.
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken 1234 r-2"));
  EXPECT_EQ(events_.wait(5).back(), Event(1, R"({"state":"refreshing"})"));
}

TEST_F(BridgeTest, DisconnectForgetsTheTokensBeforeItReturnsAndRevokes) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "r-1"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken"));
  velmora_fake::complete_token({}, "a-2", "r-2");
  ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken"));
  velmora_fake::complete_update({});
  ASSERT_TRUE(velmora_fake::wait_for_calls("Connect"));
  connect_with_friends();
  // Refreshing from the resume, then connected, current user and friends.
  events_.wait(4);

  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  // These three are read without waiting for the worker: the flat function empties the tokens and
  // texts on the caller's thread before it returns.
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
  EXPECT_EQ(take(parvela_discord_bridge_current_user(bridge_)), "null");
  EXPECT_EQ(take(parvela_discord_bridge_friends(bridge_)), "[]");
  // The access token revoked is the copy taken before the held one was wiped.
  ASSERT_TRUE(velmora_fake::wait_for_calls("RevokeToken 1234 a-2"));
  EXPECT_EQ(events_.wait(5).back(), Event(1, R"({"state":"disconnected"})"));
  // The connection ends without waiting for the token service.
  ASSERT_TRUE(velmora_fake::wait_for_calls("Disconnect"));
  // A failed revocation arriving after the disconnection changes nothing, so the count of
  // Disconnect calls stays at one.
  velmora_fake::complete_revoke(failure(1, 0, "offline"));
  settle();
  EXPECT_EQ(count_calls("Disconnect"), 1u);

  // Signed out already: disconnects at once, no second state event.
  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  // With no access token held there is nothing to revoke, but the library is still told to
  // disconnect. The state was disconnected before, so no event repeats it.
  ASSERT_TRUE(velmora_fake::wait_for_calls("Disconnect", 2));
  settle();
  EXPECT_EQ(events_.events().size(), 5u);
  EXPECT_EQ(count_calls("RevokeToken"), 1u);
}

// The refresh is answered, successfully, only after the disconnect. Its generation is then out of
// date, so the tokens are dropped and the library gets neither of them.
TEST_F(BridgeTest, DisconnectCancelsASignInInFlight) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "r-1"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken"));
  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Disconnect"));
  velmora_fake::complete_token({}, "late-access", "late-refresh");
  // Lets the late completion run; only then do the checks below show that it did nothing.
  settle();
  settle();
  EXPECT_EQ(count_calls("UpdateToken"), 0u);
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  EXPECT_THAT(events_.events(), ElementsAre(Pair(1, R"({"state":"refreshing"})"),
                                            Pair(1, R"({"state":"disconnected"})")));
}

// A disconnect that comes while the token completion is already past its first look at the
// generation: the completion checks again under the token lock and stores nothing.
TEST_F(BridgeTest, ADisconnectDuringTheTokenCompletionStoresNoToken) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "r-1"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken"));
  // Makes the completion stop on the worker when it reads its result. That is after its first look
  // at the generation and before it stores the tokens, the gap this test is about.
  std::shared_future<void> reading = velmora_fake::hold_next_result_read();
  velmora_fake::complete_token({}, "late-access", "late-refresh");
  reading.wait();  // the completion is reading whether the refresh succeeded
  // Returns although the worker is held, because it only takes locks and queues a task. The
  // generation is raised and the tokens are emptied while the completion stands still.
  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  velmora_fake::release_result_read();
  ASSERT_TRUE(velmora_fake::wait_for_calls("Disconnect"));
  settle();
  EXPECT_EQ(count_calls("UpdateToken"), 0u);
  // An empty text here rests on the second check: the first one had already passed with the old
  // generation.
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
}

// A sign-in the user cancels: the library ends it (its receiver stops taking the browser's
// redirect), and the aborted answer that follows changes nothing. A resume has no authorization
// to end.
TEST_F(BridgeTest, DisconnectEndsTheAuthorizationOfASignInUnderWay) {
  // Left unanswered, so the authorization is still open in the library when the disconnect comes.
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Authorize"));
  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Disconnect"));
  settle();
  settle();
  const auto calls = velmora_fake::calls();
  const auto abort = std::find(calls.begin(), calls.end(), "AbortAuthorize");
  ASSERT_NE(abort, calls.end()) << ::testing::PrintToString(calls);
  // The order counts: the open authorization is ended first and the connection after it.
  EXPECT_LT(abort, std::find(calls.begin(), calls.end(), "Disconnect"));
  // False means the fake has no authorization waiting any more, so a late code cannot get as far
  // as a token request.
  EXPECT_FALSE(velmora_fake::complete_authorize({}, "late-code", "uri"));
  EXPECT_EQ(count_calls("GetToken"), 0u);
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  EXPECT_THAT(events_.events(), ElementsAre(Pair(1, R"({"state":"authorizing"})"),
                                            Pair(1, R"({"state":"disconnected"})")));

  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "r-1"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken"));
  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Disconnect", 2));
  // Still the one call from the sign-in above: ending a resume adds none.
  EXPECT_EQ(count_calls("AbortAuthorize"), 1u);
}

// A sign-out while a connect is under way, and a new sign-in before the token service has
// answered the revocation: the old connect ends at once, and the new sign-in connects anew.
TEST_F(BridgeTest, ASignOutEndsAConnectUnderWayAndTheNextSignInConnects) {
  ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "r-1"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken"));
  velmora_fake::complete_token({}, "a-2", "r-2");
  ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken"));
  // UpdateToken has not been answered yet, but "a-2" is held already, so the disconnect has a
  // token to revoke.
  ASSERT_TRUE(parvela_discord_bridge_disconnect(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("RevokeToken 1234 a-2"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Disconnect"));
  // Starts the new sign-in while two answers for the old one are outstanding; they arrive next and
  // must not disturb it.
  ASSERT_TRUE(parvela_discord_bridge_authorize(bridge_));
  ASSERT_TRUE(velmora_fake::wait_for_calls("Authorize"));
  velmora_fake::complete_update({});  // overtaken by the disconnect: no Connect
  velmora_fake::complete_revoke({});  // answered late: no second Disconnect
  settle();
  settle();
  EXPECT_EQ(count_calls("Connect"), 0u);
  EXPECT_EQ(count_calls("Disconnect"), 1u);
  // The old work's answers have left the new sign-in's state alone.
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING);

  // The library's own report that the old connection has ended arrives in the middle of the new
  // sign-in, which still has to run through to its Connect.
  velmora_fake::fire_status(kDisconnected, 0, 0);
  ASSERT_TRUE(velmora_fake::complete_authorize({}, "code-3", "uri"));
  ASSERT_TRUE(velmora_fake::wait_for_calls("GetToken"));
  velmora_fake::complete_token({}, "a-3", "r-3");
  ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken 1 a-3"));
  velmora_fake::complete_update({});
  ASSERT_TRUE(velmora_fake::wait_for_calls("Connect"));
}

// The bridge's clock, moved by the test: a session whose access token is still good outlives
// a refresh that the token service fails without refusing it.
class LiveRefreshTest : public BridgeTest {
 protected:
  // The base class creates the bridge, so it has to run before the clock can be replaced. The
  // function takes its own share of the counter, as the bridge keeps it.
  void SetUp() override {
    BridgeTest::SetUp();
    bridge_->core->now = [elapsed = elapsed_] {
      return std::chrono::steady_clock::time_point(elapsed->load());
    };
  }
  // Moves the clock and then lets the worker finish full rounds, in which it compares the new time
  // with the waits it is following. An atomic duration has no += of its own; load and store are
  // enough because the test thread alone writes it.
  void advance(std::chrono::milliseconds by) {
    *elapsed_ = elapsed_->load() + by;
    settle();
  }
  // Signed in with "r-1" held and the library Ready.
  void sign_in() {
    // Resumes with "r-0" and is given "r-1" in return, so the tests below start with "r-1" as the
    // held token.
    ASSERT_TRUE(parvela_discord_bridge_resume(bridge_, "r-0"));
    ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken 1234 r-0"));
    velmora_fake::complete_token({}, "a-1", "r-1");
    ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken"));
    velmora_fake::complete_update({});
    ASSERT_TRUE(velmora_fake::wait_for_calls("Connect"));
    velmora_fake::fire_status(kReady, 0, 0);
    ASSERT_GE(events_.wait_for({1, R"({"state":"connected"})"}), 0);
  }
  // The expiry notice, and the refresh it starts with the held token.
  void expire(const std::string& refresh_token) {
    // Counted before the notice is fired, so that the wait is for a new refresh and not for one
    // from sign_in or an earlier round.
    const std::size_t refreshes = count_calls("RefreshToken");
    velmora_fake::fire_token_expiring();
    ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken", refreshes + 1));
    EXPECT_EQ(last_refresh(), "RefreshToken 1234 " + refresh_token);
  }
  // Searches from the end of the log, because the same refresh token may have been used before and
  // only the newest call tells what the bridge did last.
  static std::string last_refresh() {
    const auto calls = velmora_fake::calls();
    const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& call) {
      return call.rfind("RefreshToken", 0) == 0;
    });
    return last == calls.rend() ? std::string() : *last;
  }
  std::vector<Event> events_since(std::size_t from) {
    const auto all = events_.events();
    // The start is limited to the length of the list, so asking from beyond its end gives an empty
    // list instead of an invalid iterator.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  std::shared_ptr<std::atomic<std::chrono::milliseconds>> elapsed_ =
      std::make_shared<std::atomic<std::chrono::milliseconds>>(std::chrono::milliseconds(0));
};

TEST_F(LiveRefreshTest, APassingFailureKeepsTheSessionAndTriesAgainAfterItsWait) {
  using std::chrono::seconds;
  auto limited = failure(2, 429, "You are being rate limited.");
  // The wait the service asks for, in seconds. It replaces the bridge's own first wait of 5
  // seconds in the last case.
  limited.retry_after = 30;
  // Failures that do not refuse the grant: a server error, a redirect, a 200 whose answer has no
  // token, a timeout and a rate limit. In a live session each of them has to be survived.
  const struct {
    velmora_fake::Result result;
    std::chrono::milliseconds wait;
  } cases[] = {
      {failure(2, 500, "500 Internal Server Error"), bridge::kFirstRefreshRetry},
      {failure(2, 302, "302 Found"), bridge::kFirstRefreshRetry},
      {failure(2, 200, "The token reply carries no valid access token."),
       bridge::kFirstRefreshRetry},
      {failure(1, 0, "Request timed out"), bridge::kFirstRefreshRetry},
      {limited, seconds(30)},
  };
  sign_in();
  // Numbers the tokens: round 1 holds "r-1" and ends with "r-2", so the five cases end with "r-6"
  // held.
  int round = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result.error);
    const std::string held = "r-" + std::to_string(round);
    const std::size_t from = events_.events().size();
    expire(held);
    velmora_fake::complete_token(c.result, "", "");
    events_.wait(from + 2);
    settle();
    // The failed refresh shows as refreshing and then connected again, with no error event,
    // because the old access token still works.
    EXPECT_EQ(events_since(from), (std::vector<Event>{{1, R"({"state":"refreshing"})"},
                                                      {1, R"({"state":"connected"})"}}));
    EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), held);

    // Sends go on while the refresh waits.
    ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "2", "hi", held.c_str()));
    ASSERT_TRUE(velmora_fake::wait_for_calls("SendUserMessage", static_cast<std::size_t>(round)));
    velmora_fake::complete_send({}, 1);

    const std::size_t refreshes = count_calls("RefreshToken");
    // One millisecond short of the wait there must be no new call: for the first cases that is
    // 4,999 ms, and the retry comes at 5,000. For the rate limit it is 29,999 and 30,000.
    advance(c.wait - std::chrono::milliseconds(1));
    EXPECT_EQ(count_calls("RefreshToken"), refreshes);
    advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken", refreshes + 1));
    EXPECT_EQ(last_refresh(), "RefreshToken 1234 " + held);

    ++round;
    const std::string access = "a-" + std::to_string(round);
    // The retry succeeds, which also ends the row of failures: the next case expects the first
    // wait of 5 seconds again, not a doubled one.
    velmora_fake::complete_token({}, access, "r-" + std::to_string(round));
    ASSERT_TRUE(velmora_fake::wait_for_calls("UpdateToken 1 " + access));
    velmora_fake::complete_update({});
    settle();
    EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "r-" + std::to_string(round));
    EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  }
  // Kind 7 asks the user to sign in again, which none of these failures may do.
  for (const auto& [kind, text] : events_.events()) EXPECT_NE(kind, 7) << text;
}

// Failures in a row wait longer each time; once the access token has run out the session is
// over, but the refresh token, never refused, stays for the next sign-in.
TEST_F(LiveRefreshTest, RetriesBackOffUntilTheAccessTokenRunsOut) {
  using std::chrono::milliseconds;
  sign_in();
  expire("r-1");
  // In seconds 5, 10, 20, 40, 60 and 60: doubling 40 would give 80, so the longest wait takes
  // over. Together they are 195 seconds, well within the 10 minutes the access token has left at
  // the notice.
  const milliseconds waits[] = {bridge::kFirstRefreshRetry,     2 * bridge::kFirstRefreshRetry,
                                4 * bridge::kFirstRefreshRetry, 8 * bridge::kFirstRefreshRetry,
                                bridge::kLongestRefreshRetry,   bridge::kLongestRefreshRetry};
  milliseconds spent{0};
  for (const milliseconds wait : waits) {
    const std::size_t refreshes = count_calls("RefreshToken");
    velmora_fake::complete_token(failure(2, 503, "503 Service Unavailable"), "", "");
    // The worker has to have taken in the failure before the clock moves, since the next wait
    // starts from the time at which it did.
    settle();
    advance(wait - milliseconds(1));
    EXPECT_EQ(count_calls("RefreshToken"), refreshes) << wait.count();
    advance(milliseconds(1));
    ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken", refreshes + 1)) << wait.count();
    spent += wait;
  }
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);

  velmora_fake::complete_token(failure(2, 503, "503 Service Unavailable"), "", "");
  settle();
  // Jumps over what is left of the 10 minutes, 600 - 195 = 405 seconds, to the moment the access
  // token runs out.
  advance(std::chrono::duration_cast<milliseconds>(bridge::kExpiryNotice) - spent);
  EXPECT_GE(
      events_.wait_for(
          {1,
           R"({"state":"error","detail":"Discord OAuth token request failed with HTTP status 503: 503 Service Unavailable"})"}),
      0);
  EXPECT_EQ(parvela_discord_bridge_state(bridge_), PARVELA_DISCORD_BRIDGE_STATE_ERROR);
  // Still held, because the service was failing and did not refuse it; it can serve for a later
  // resume.
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "r-1");
  const std::size_t refreshes = count_calls("RefreshToken");
  // The session has been given up, so even the longest wait brings no further refresh.
  advance(bridge::kLongestRefreshRetry);
  EXPECT_EQ(count_calls("RefreshToken"), refreshes);
  for (const auto& [kind, text] : events_.events()) EXPECT_NE(kind, 7) << text;
}

// A refused grant ends the session at once, and its refresh token is gone: neither tried again
// nor readable for the application to save when the library's session comes back.
TEST_F(LiveRefreshTest, ARefusedGrantEndsTheSessionAndDropsItsRefreshToken) {
  sign_in();
  expire("r-1");
  // A passing failure comes first, so that the refusal below meets a retry and not the first
  // refresh. The rule must hold for both.
  velmora_fake::complete_token(failure(2, 500, "500 Internal Server Error"), "", "");
  settle();
  advance(bridge::kFirstRefreshRetry);
  ASSERT_TRUE(velmora_fake::wait_for_calls("RefreshToken 1234 r-1", 2));
  const std::size_t from = events_.events().size();
  velmora_fake::complete_token(failure(2, 400, "invalid_grant"), "", "");
  ASSERT_GE(events_.wait_for({7, R"({"reason":"tokenExchangeFailed"})"}), 0);
  EXPECT_EQ(events_since(from),
            (std::vector<Event>{
                {1, R"({"state":"error","detail":"Discord OAuth token exchange failed"})"},
                {7, R"({"reason":"tokenExchangeFailed"})"}}));
  // Unlike a session given up because of passing failures, a refused one drops its refresh token,
  // since using it again could only be refused again.
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");

  const std::size_t refreshes = count_calls("RefreshToken");
  advance(bridge::kLongestRefreshRetry);
  EXPECT_EQ(count_calls("RefreshToken"), refreshes);
  // The library may recover its connection by itself. The bridge then reports connected, but the
  // refused token must not come back with it.
  velmora_fake::fire_status(kReconnecting, 0, 0);
  velmora_fake::fire_status(kReady, 0, 0);
  EXPECT_EQ(events_.wait(from + 3).back(), Event(1, R"({"state":"connected"})"));
  EXPECT_EQ(take(parvela_discord_bridge_refresh_token(bridge_)), "");
}

TEST_F(BridgeTest, DestroyDropsQueuedWorkAndDeliversNothingMore) {
  velmora_fake::set_users({{2, "bo", "Bo", "", 0}});
  velmora_fake::set_relationships({{1, 0, 2}});
  // Holds the worker inside the friends event of its first task, so that what is posted next is
  // certain to be still waiting when destroy begins.
  WorkerGate gate(events_, PARVELA_DISCORD_BRIDGE_EVENT_FRIENDS);
  ASSERT_TRUE(parvela_discord_bridge_refresh_friends(bridge_));
  ASSERT_TRUE(gate.wait_held());
  // The worker is inside the event function: these wait in the queue.
  ASSERT_TRUE(parvela_discord_bridge_send_text(bridge_, "2", "queued", "q1"));
  ASSERT_TRUE(parvela_discord_bridge_open_message(bridge_, "5"));
  // Runs on a thread of its own because it blocks in the join until the gate opens. For that time
  // the bridge object still exists, so the loop below can go on posting to it until a post is
  // refused. It gives up after 1,000 tries of 5 ms.
  std::thread destroyer([&] { parvela_discord_bridge_destroy(bridge_); });
  // Posting is refused once destroy has begun (after it cleared the enabled flag).
  for (int i = 0; i < 1000 && parvela_discord_bridge_refresh_friends(bridge_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  gate.open();
  destroyer.join();
  // Already destroyed, so TearDown must not do it a second time.
  bridge_ = nullptr;
  // The event the worker was held in is the last one; neither the queued send nor the refreshes
  // posted by the loop report anything.
  EXPECT_THAT(events_.events(), ElementsAre(Pair(2, R"({"count":1})")));
  EXPECT_EQ(count_calls("SendUserMessage"), 0u);
  EXPECT_EQ(count_calls("OpenMessageInDiscord"), 0u);
  // Letting go of the client is the last thing the library sees, so destroy makes no call on it
  // afterwards.
  EXPECT_EQ(velmora_fake::calls().back(), "Drop");
}

}  // namespace
