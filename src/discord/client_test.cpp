// The client facade and the bridge's events, against the fake bridge (its own worker thread
// fires the events) with a recording application handle and an in-memory keychain.
#include "discord/client.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/recording_app_handle.h"
#include "discord/client_environment.h"
#include "discord/native_string.h"
#include "discord/testing/fake_bridge.h"
#include "secrets/memory_credential_store.h"

namespace discord::client {
namespace {

using namespace std::chrono_literals;
using testing::FakeBridge;

// Has to be the account name the client itself uses: the tests seed and inspect the session under
// it, and with another name a seeded token would never reach the bridge's resume.
constexpr const char* kAccount = "discord-chat:refresh-token";
// A bare object, not a list; connect_fake puts the brackets round it. Its isFavorite key must
// stay, because an entry without one makes the whole list unreadable (see
// GettersFollowThePayloadRule).
constexpr const char* kFriend =
    R"({"user":{"id":"42","username":"nelly","displayName":"Nelly","isBot":false},)"
    R"("relationshipKind":"discord","presence":"online","isFavorite":false})";

// The in-memory keychain, counting its writes.
class CountingStore : public secrets::CredentialStore {
 public:
  tl::expected<void, error::AppError> set(std::string_view account,
                                          std::string_view secret) override {
    // Counts the attempt before the inner store answers, so a write refused by an unavailable
    // store counts as well.
    ++writes;
    return inner_.set(account, secret);
  }
  tl::expected<std::optional<std::string>, error::AppError> get(std::string_view account) override {
    return inner_.get(account);
  }
  tl::expected<void, error::AppError> remove(std::string_view account) override {
    return inner_.remove(account);
  }
  void set_unavailable(bool unavailable) { inner_.set_unavailable(unavailable); }
  // An error from the store collapses into none, just like an absent entry. A test that wants to
  // prove a deletion must therefore make the store available again before it looks.
  std::optional<std::string> saved() { return inner_.get(kAccount).value_or(std::nullopt); }

  // Atomic, so the test can read it while another thread writes through the store.
  std::atomic<int> writes{0};

 private:
  secrets::MemoryCredentialStore inner_;
};

// The in-memory keychain whose reads, or whose writes, wait until the test lets them go, as a
// keychain that is slow to answer (or waits for the user to unlock it) does.
class HeldStore : public secrets::CredentialStore {
 public:
  // Chooses the one operation that waits. Removals are never held, so a disconnect that stops
  // moving is waiting for something other than this store's remove.
  enum class Held { reads, writes };
  explicit HeldStore(Held held) : held_(held) {}

  tl::expected<void, error::AppError> set(std::string_view account,
                                          std::string_view secret) override {
    if (held_ == Held::writes) hold();
    return inner_.set(account, secret);
  }
  tl::expected<std::optional<std::string>, error::AppError> get(std::string_view account) override {
    if (held_ == Held::reads) hold();
    // Looked up after the wait, so the caller receives what the store contains at the release and
    // not what it contained when the call began.
    auto found = inner_.get(account);
    // Set only after the hold has ended and the lookup is done, so read() stays false for as long
    // as the store keeps the reader waiting.
    if (held_ == Held::reads) done_ = true;
    return found;
  }
  tl::expected<void, error::AppError> remove(std::string_view account) override {
    return inner_.remove(account);
  }

  // The first held call has begun.
  std::shared_future<void> started() { return started_future_; }
  // May be called once, as a second set_value on the promise throws. The shared future stays ready
  // afterwards, so held calls that come later pass straight through.
  void release() { release_.set_value(); }
  // A held read has returned.
  bool read() const { return done_; }
  // Goes to the inner store directly, so it returns at once even while reads or writes are being
  // held.
  std::optional<std::string> saved() { return inner_.get(kAccount).value_or(std::nullopt); }

 private:
  void hold() {
    // Several threads may be held, but a promise can be fulfilled only once. The exchange lets the
    // first caller signal the start and makes the others skip to the wait.
    if (!holding_.exchange(true)) started_.set_value();
    released_.wait();
  }

  const Held held_;
  secrets::MemoryCredentialStore inner_;
  std::atomic<bool> holding_{false};
  std::promise<void> started_;
  // Members are initialised in the order of their declaration, so this one has to stay below
  // started_, whose future it takes. The same holds for release_ and released_.
  std::shared_future<void> started_future_ = started_.get_future().share();
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> done_{false};
};

// Whether the thread `tid` of this process sleeps in the kernel (on a lock, say) rather than
// runs: its state in /proc is "S" or "D".
bool thread_sleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  // A thread that has already ended has no such file, so it counts as not sleeping.
  if (!std::getline(stat, line)) return false;
  // "tid (name) state ...": the name may hold blanks and parentheses, the state follows the last
  // closing one.
  const std::size_t end = line.rfind(')');
  // Keeps the index below in range. For "17 (a b) S 1" the last parenthesis is at 7, the blank at
  // 8 and the state at 9; a line cut off before its state gives false.
  if (end == std::string::npos || end + 2 >= line.size()) return false;
  const char state = line[end + 2];
  return state == 'S' || state == 'D';
}

// Accepts null because a thread may ask before any bridge exists, when FakeBridge::latest() has
// nothing to return.
std::size_t fake_bridge_calls(FakeBridge* fake, std::string_view function) {
  return fake != nullptr ? fake->calls(function).size() : 0;
}

// Gives each test a recording application handle, a counting keychain and a clock that is moved by
// hand. A test calls make() first, since that is what sets fake_, and then plays the bridge's part
// through fake_. The keychain belongs to the fixture and outlives each client, so a second make()
// behaves like a restart of the application with the same saved session.
class DiscordClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process: a value from the shell, or one left by a test
    // that an ASSERT ended early, would otherwise decide which id the next client gets.
    unsetenv("PARVELA_DISCORD_APPLICATION_ID");
    unsetenv("PARVELA_DISCORD_REDIRECT_URI");
  }

  std::shared_ptr<DiscordClient> make(std::chrono::milliseconds send_timeout = 10s) {
    auto client = DiscordClient::create(
        app_, store_, {.send_timeout = send_timeout, .now = [this] {
                         // Time stands still until advance() is called, which makes the rate-limit
                         // countdowns exact. The send time-out does not follow this clock; the
                         // tests with 300 ms really wait. The lambda captures the fixture, so a
                         // client must not outlive its test.
                         return base_ + std::chrono::nanoseconds(offset_ns_.load());
                       }});
    // An ASSERT cannot stand in a function that returns a value, so a failed creation is recorded
    // here and handed to the caller as null.
    EXPECT_TRUE(client) << client.error();
    // Points at the newest bridge and is replaced by each make(). What was set on an earlier fake,
    // such as its state or its answers to sends, does not carry over to the new one.
    fake_ = FakeBridge::latest();
    if (!client) return nullptr;
    (void)(*client)->bridge();  // returns once the saved session has reached the bridge
    return *client;
  }

  // Only adds to the offset, which is atomic because the clock may be read on the bridge's thread
  // while the test moves it.
  void advance(std::chrono::nanoseconds by) { offset_ns_ += by.count(); }

  // Connected, with a friend and a refresh token.
  void connect_fake(std::string token = "refresh-1") {
    // Changes only what the bridge reports when asked. A test that needs the client to be told of
    // a state through an event has to fire that event itself.
    fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
    fake_->set_text(FakeBridge::Text::friends, std::string("[") + kFriend + "]");
    fake_->set_text(FakeBridge::Text::refresh_token, std::move(token));
  }

  std::vector<app::RecordingAppHandle::Event> events() const { return app_->events(); }

  std::shared_ptr<app::RecordingAppHandle> app_ = std::make_shared<app::RecordingAppHandle>();
  std::shared_ptr<CountingStore> store_ = std::make_shared<CountingStore>();
  FakeBridge* fake_ = nullptr;
  // Fixed once for each test, so the client's time is this instant plus the sum of the advances,
  // however long the test really takes.
  const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> offset_ns_{0};
};

TEST(DiscordEnvironmentTest, ApplicationIdAndRedirectAddress) {
  EXPECT_EQ(application_id_from(std::nullopt), kDefaultApplicationId);
  EXPECT_NE(kDefaultApplicationId, 0u);
  // One leading plus and any leading zeros are dropped by the parse, and the last entry is 2^64 -
  // 1, the largest id that fits.
  const std::pair<const char*, std::uint64_t> accepted[] = {
      {"+42", 42}, {"00042", 42}, {"18446744073709551615", 18446744073709551615u}};
  for (const auto& [text, id] : accepted) EXPECT_EQ(application_id_from(text), id) << text;
  // Each entry breaks the rule in its own way: blanks and signs are not skipped,
  // 18446744073709551616 is one past the largest value, "" and "+" leave no digits, and "++4"
  // keeps its second plus because only one is removed.
  for (const char* text : {" 42", "42 ", "-42", "4.2", "18446744073709551616", "", "+", "++4",
                           "4\xEF\xBF\xBD", "\xff"}) {
    auto id = application_id_from(text);
    ASSERT_FALSE(id) << text;
    EXPECT_EQ(id.error().code(), "DISCORD_APPLICATION_ID_INVALID");
    EXPECT_EQ(id.error().message(),
              "PARVELA_DISCORD_APPLICATION_ID must be a decimal Discord application ID.");
    EXPECT_FALSE(id.error().recoverable());
  }
  // These pass the digit loop and yield 0, so they get a sentence of their own although the code
  // is the same. The zeros after the plus show that the value is tested, not the text.
  for (const char* zero : {"0", "+000"}) {
    auto id = application_id_from(zero);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(), "PARVELA_DISCORD_APPLICATION_ID cannot be zero.");
  }

  EXPECT_EQ(redirect_uri_from(std::nullopt), "http://127.0.0.1/callback");
  EXPECT_EQ(redirect_uri_from("http://127.0.0.1/callback"), "http://127.0.0.1/callback");
  EXPECT_EQ(redirect_uri_from("\xff"), "http://127.0.0.1/callback");  // not Unicode: unset
  // The comparison is byte for byte. A trailing slash, an explicit port or an upper-case scheme is
  // refused even where a URL parser would see the same address, and an empty value counts as set,
  // not as unset.
  for (const char* text : {"http://127.0.0.1/callback/", "http://127.0.0.1:80/callback",
                           "HTTP://127.0.0.1/callback", ""}) {
    auto uri = redirect_uri_from(text);
    ASSERT_FALSE(uri) << text;
    EXPECT_EQ(uri.error().code(), "DISCORD_REDIRECT_URI_INVALID");
    EXPECT_EQ(uri.error().message(),
              "The desktop OAuth redirect URI must be http://127.0.0.1/callback.");
  }
}

TEST_F(DiscordClientTest, CreationReadsTheEnvironmentAndFailsWithoutABridge) {
  // Both the plus and the zeros have to vanish on the way to the bridge, which is given the number
  // 42.
  setenv("PARVELA_DISCORD_APPLICATION_ID", "+0042", 1);
  auto client = make();
  ASSERT_TRUE(client);
  EXPECT_EQ(fake_->application_id(), 42u);
  EXPECT_EQ(client->redirect_uri(), "http://127.0.0.1/callback");
  client.reset();
  // Releasing the last reference destroys the bridge. This also sets the baseline for the next
  // check: without it, a null there would not show that the refused id came before any bridge was
  // made.
  EXPECT_EQ(FakeBridge::latest(), nullptr);

  setenv("PARVELA_DISCORD_APPLICATION_ID", "0", 1);
  auto zero = DiscordClient::create(app_, store_);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "PARVELA_DISCORD_APPLICATION_ID cannot be zero.");
  EXPECT_EQ(FakeBridge::latest(), nullptr);  // refused before any bridge was made
  unsetenv("PARVELA_DISCORD_APPLICATION_ID");

  // Runs with the variable unset again, since an invalid id would end the creation before it got
  // as far as the bridge.
  FakeBridge::fail_next_create();
  auto failed = DiscordClient::create(app_, store_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "DISCORD_BRIDGE_INIT_FAILED");
  EXPECT_EQ(failed.error().message(), "The Discord native bridge could not be initialized.");
  EXPECT_FALSE(failed.error().recoverable());
}

TEST_F(DiscordClientTest, ResumesOnlyAUsableSavedSession) {
  // Has to be stored before make(), because the saved session is read once, during the creation.
  ASSERT_TRUE(store_->set(kAccount, "saved-token"));
  auto client = make();
  ASSERT_EQ(fake_->calls("resume").size(), 1u);
  EXPECT_EQ(fake_->calls("resume")[0].args, std::vector<std::string>{"saved-token"});
  client.reset();

  // Four ways for a session to be of no use: none kept, an empty one, one with a null byte inside
  // (the explicit length keeps all three bytes), and a usable one that the keychain will not give
  // out. Each must leave the client created and disconnected.
  const std::function<void()> unusable[] = {
      [&] { (void)store_->remove(kAccount); },
      [&] { (void)store_->set(kAccount, ""); },
      [&] { (void)store_->set(kAccount, std::string("a\0b", 3)); },
      [&] {
        (void)store_->set(kAccount, "x");
        // Comes after the write, which an unavailable store would refuse. With "x" stored, the
        // failing read is the only reason left for not resuming.
        store_->set_unavailable(true);
      },
  };
  for (const auto& prepare : unusable) {
    prepare();
    auto other = make();
    EXPECT_TRUE(fake_->calls("resume").empty());
    auto status = other->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->connection_state, models::DiscordConnectionState::disconnected);
    // Made available again so that this round's failure cannot leak into anything that uses the
    // store afterwards.
    store_->set_unavailable(false);
  }
}

// Proves two orders at once: create() returns while the keychain read is still held, and a call
// made in that gap reaches the bridge only after the resume. The second thread is the only one
// that releases the store, since the main thread is itself blocked inside open_message by then.
TEST_F(DiscordClientTest, CreationLeavesTheKeychainReadBehindAndCallsFollowTheResume) {
  auto store = std::make_shared<HeldStore>(HeldStore::Held::reads);
  ASSERT_TRUE(store->set(kAccount, "saved-token"));
  std::promise<void> checked;
  // The future is taken while the lambda is being built, on this thread, so the new thread never
  // touches the promise itself.
  std::thread releaser([&, checked_future = checked.get_future()] {
    store->started().wait();
    // Bounded only so that a creation that waits for the read fails instead of hanging.
    (void)checked_future.wait_for(10s);
    // A call that did not wait for the resume shows at once; one that waits never does.
    for (int i = 0; i < 200 && fake_bridge_calls(FakeBridge::latest(), "open_message") == 0; ++i) {
      // Up to 200 rounds of 1 ms give a call that failed to wait the time to show up in the fake's
      // list. Correct code always uses up the full 200 ms here.
      std::this_thread::sleep_for(1ms);
    }
    store->release();
  });

  // Calls create() directly because make() also asks for bridge(), which waits for the saved
  // session and would block on the held read. The releasing thread is already running, so even a
  // creation that did wait would be let go in the end.
  auto client = DiscordClient::create(app_, store);
  ASSERT_TRUE(client);
  EXPECT_FALSE(store->read());  // created while the keychain still holds the read
  // Must follow the check above: it allows the other thread to go on to the release, after which
  // read() may become true.
  checked.set_value();
  EXPECT_TRUE((*client)->open_message("1300000000000000000"));
  releaser.join();
  const auto calls = FakeBridge::latest()->calls();
  // The exact count matters as much as the order: one resume and one open_message, with nothing
  // else sent to the bridge on the way.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "resume");
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"saved-token"});
  EXPECT_EQ(calls[1].function, "open_message");
}

TEST_F(DiscordClientTest, StatusMessageFollowsTheBridgeState) {
  auto client = make();
  // States 0 and 1 share a sentence but not a connection state, so both columns have to be
  // compared.
  const struct {
    std::int32_t state;
    models::DiscordConnectionState expected;
    const char* message;
  } cases[] = {
      {1, models::DiscordConnectionState::disconnected,
       "La bibliothèque Discord est prête à se connecter."},
      {2, models::DiscordConnectionState::authorizing, "Autorisation Discord en cours\u2026"},
      {3, models::DiscordConnectionState::connected, "Discord est connecté."},
      {4, models::DiscordConnectionState::refreshing, "Restauration de la session Discord\u2026"},
      {6, models::DiscordConnectionState::error, "La connexion à Discord a échoué."},
      {0, models::DiscordConnectionState::sdkUnavailable,
       "La bibliothèque Discord est prête à se connecter."},
  };
  for (const auto& c : cases) {
    fake_->set_state(c.state);
    auto status = client->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->connection_state, c.expected);
    EXPECT_EQ(status->message, c.message);
    // Holds in the connected state too: the bridge has been given no refresh token here, so that
    // status has nothing to save.
    EXPECT_FALSE(status->session_saved);
  }
  // Relies on the table's last entry: the fake is still in state 0, which is why the text below
  // says sdkUnavailable.
  auto status = client->status();
  EXPECT_EQ(::models::to_json_text(*status),
            R"({"available":true,"configured":true,"buildMode":"real","sdkVersion":"provided",)"
            R"("applicationIdConfigured":true,"redirectUri":"http://127.0.0.1/callback",)"
            R"("connectionState":"sdkUnavailable",)"
            R"("message":"La bibliothèque Discord est prête à se connecter.",)"
            R"("sessionSaved":false})");

  // A complete object followed by more text is refused as a whole; the reader does not settle for
  // the valid beginning.
  fake_->set_text(FakeBridge::Text::build_info, R"({"mode":"real"} x)");
  auto bad = client->status();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "DISCORD_NATIVE_PAYLOAD");
  EXPECT_EQ(bad.error().message(), "Discord returned an invalid native payload.");
  // The cause is kept on the error for the application's own use, but the text meant for the
  // outside must not mention it.
  EXPECT_TRUE(bad.error().internal_cause().has_value());
  EXPECT_EQ(bad.error().to_json_text().find("internal"), std::string::npos);
  // The braces and quotes are in order and only one byte is not UTF-8, which gives the encoding
  // error instead of the payload error.
  fake_->set_text(FakeBridge::Text::build_info, "{\"mode\":\"r\xff\"}");
  EXPECT_EQ(client->status().error().code(), "DISCORD_NATIVE_ENCODING");
}

TEST_F(DiscordClientTest, ConnectedStatusSavesEachNewTokenOnce) {
  auto client = make();
  connect_fake("refresh-1");
  ASSERT_TRUE(client->status());
  ASSERT_TRUE(client->status());
  // Two statuses, one write: the second finds the same token that was last written and leaves the
  // keychain alone.
  EXPECT_EQ(store_->writes, 1);
  EXPECT_EQ(store_->saved(), "refresh-1");

  // The token changed behind the facade (a refresh): written again, without any flag reset.
  fake_->set_text(FakeBridge::Text::refresh_token, "refresh-2");
  ASSERT_TRUE(client->status());
  EXPECT_EQ(store_->writes, 2);
  EXPECT_EQ(store_->saved(), "refresh-2");

  // Resuming the session once it dropped writes even the same token again.
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  ASSERT_TRUE(client->connect());
  // Lets the bridge's worker finish the resume first. Otherwise its change of state could land
  // after connect_fake below and undo the connected state.
  fake_->drain();
  EXPECT_EQ(fake_->calls("resume").size(), 1u);
  connect_fake("refresh-2");
  ASSERT_TRUE(client->status());
  // The keychain already holds "refresh-2", so a third write shows that the resume made the client
  // forget which token it had last written.
  EXPECT_EQ(store_->writes, 3);

  // A failed write changes only the sentence, and the next status tries again.
  fake_->set_text(FakeBridge::Text::refresh_token, "refresh-3");
  store_->set_unavailable(true);
  auto failed = client->status();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "Discord est connecté, mais la session n'a pas pu être enregistrée.");
  store_->set_unavailable(false);
  // The failed attempt must not be remembered as written. If it were, this status would find
  // "refresh-3" unchanged and never store it.
  EXPECT_EQ(client->status()->message, "Discord est connecté.");
  EXPECT_EQ(store_->saved(), "refresh-3");

  // No token held: nothing is written.
  fake_->set_text(FakeBridge::Text::refresh_token, "");
  // Taken at this point and not spelled out, because the refused attempt above was counted too.
  const int writes = store_->writes;
  ASSERT_TRUE(client->status());
  EXPECT_EQ(store_->writes, writes);
}

TEST_F(DiscordClientTest, DisconnectFollowedAtOnceByStatusLeavesNoSavedSession) {
  // Whether the bridge has wiped its tokens when disconnect returns or still holds them until
  // its worker has run the disconnect, a status in between saves nothing.
  for (const bool wiped_on_return : {true, false}) {
    auto client = make();
    // Covers both timings of a bridge that clears its tokens, so the client cannot depend on the
    // token being gone by the time disconnect returns.
    fake_->wipe_tokens_on_return(wiped_on_return);
    connect_fake();
    ASSERT_TRUE(client->status());
    ASSERT_EQ(store_->saved(), "refresh-1");

    // Queued ahead of the disconnect, so the status below is likely to run before the worker has
    // got to it.
    fake_->post(PARVELA_DISCORD_BRIDGE_EVENT_FRIENDS, R"({"count":1})");  // keeps the worker busy
    ASSERT_TRUE(client->disconnect());
    // Puts back the situation in which a status normally saves: connected, and in one of the two
    // modes with the token still there. Only the client's own knowledge of the disconnect can stop
    // the write now.
    fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);  // the worker has not caught up
    ASSERT_TRUE(client->status());
    EXPECT_EQ(store_->saved(), std::nullopt) << wiped_on_return;
    EXPECT_EQ(fake_->text(FakeBridge::Text::friends), "[]");
    // Looks once more after the worker has really run the disconnect, since whatever held the save
    // back must not wear off at that moment.
    fake_->drain();
    ASSERT_TRUE(client->status());
    EXPECT_EQ(store_->saved(), std::nullopt) << wiped_on_return;

    // Released before the next make() to act as a restart. A token that had slipped back into the
    // keychain would show here as a resume, signing the user in again after an explicit
    // disconnect.
    client.reset();
    auto restarted = make();
    EXPECT_TRUE(fake_->calls("resume").empty()) << wiped_on_return;
  }
}

// A status that is saving the session when the user disconnects: the disconnect waits for the
// keychain's write and deletes the session after it, so the write cannot bring it back.
TEST_F(DiscordClientTest, ADisconnectWhileTheSessionIsBeingSavedLeavesNoSavedSession) {
  auto store = std::make_shared<HeldStore>(HeldStore::Held::writes);
  // Builds the client by hand because make() always uses the fixture's own store. Therefore fake_
  // has to be set here too, before connect_fake can use it.
  auto created = DiscordClient::create(app_, store);
  ASSERT_TRUE(created);
  std::shared_ptr<DiscordClient> client = *created;
  fake_ = FakeBridge::latest();
  (void)client->bridge();
  connect_fake();

  // This status finds a connected bridge with a new token and gets stuck in the store's set(),
  // still in the middle of saving.
  std::thread saving([&] { EXPECT_TRUE(client->status()); });
  store->started().wait();  // the keychain holds the write of "refresh-1"

  // Zero means that the thread has not reported itself yet, as no thread has that id.
  std::atomic<pid_t> disconnecting_tid{0};
  std::atomic<bool> disconnected{false};
  std::thread disconnecting([&] {
    // The kernel's thread id, which names the directory under /proc/self/task; std::thread::id
    // would not serve for that.
    disconnecting_tid = gettid();
    EXPECT_TRUE(client->disconnect());
    disconnected = true;
  });
  // Let the write go only once the disconnect has either finished or stopped to wait for it:
  // a disconnect that did not wait would have deleted the session before the write landed.
  const auto give_up = std::chrono::steady_clock::now() + 60s;  // decides only when to fail
  // Goes on while the thread has no id yet, or has neither finished nor gone to sleep. In the
  // expected case it ends with the disconnect asleep behind the save; were the disconnect not to
  // wait, it would end with disconnected set, and the keychain check below would then fail.
  while (std::chrono::steady_clock::now() < give_up &&
         (disconnecting_tid.load() == 0 ||
          (!disconnected.load() && !thread_sleeps(disconnecting_tid.load())))) {
    std::this_thread::yield();
  }
  store->release();
  saving.join();
  disconnecting.join();
  // The write lands at the release and the deletion comes after it. In the opposite order
  // "refresh-1" would be found here.
  EXPECT_EQ(store->saved(), std::nullopt);
  EXPECT_EQ(fake_->calls("disconnect").size(), 1u);

  fake_->drain();
  // The worker has caught up by now, and two more statuses must neither write the token again nor
  // claim that a session is kept.
  ASSERT_TRUE(client->status());
  EXPECT_EQ(store->saved(), std::nullopt);
  EXPECT_FALSE(client->status()->session_saved);
}

TEST_F(DiscordClientTest, ANewSignInAfterADisconnectIsSavedAgain) {
  auto client = make();
  connect_fake();
  ASSERT_TRUE(client->disconnect());
  // The disconnect has to be carried out before the new sign-in is asked for, so that its change
  // of state cannot arrive in the middle of it.
  fake_->drain();
  ASSERT_TRUE(client->connect());
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE, R"({"state":"authorizing"})");
  connect_fake("refresh-2");
  ASSERT_TRUE(client->status());
  // The counterpart of the two tests above: a disconnect stops the saving only until the user
  // connects again. If it lasted longer, the new session would be lost at the next start.
  EXPECT_EQ(store_->saved(), "refresh-2");
}

TEST_F(DiscordClientTest, DisconnectReportsTheKeychainOrTheBridgeAfterDoingItsPart) {
  auto client = make();
  connect_fake();
  ASSERT_TRUE(client->status());
  // The deletion is now bound to fail. The error must come back from disconnect(), yet the bridge
  // must have been told all the same, or a locked keychain would keep the user signed in.
  store_->set_unavailable(true);
  auto failed = client->disconnect();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "CREDENTIAL_STORE_ERROR");
  EXPECT_EQ(fake_->calls("disconnect").size(), 1u);
  store_->set_unavailable(false);

  // Signed in again; this time the bridge refuses the disconnect.
  fake_->drain();
  ASSERT_TRUE(client->connect());
  fake_->drain();
  connect_fake();
  ASSERT_TRUE(client->status());
  // Reverses the roles: the keychain works and the bridge does not. The saved session is already
  // deleted when the refusal is reported.
  fake_->refuse("disconnect");
  auto refused = client->disconnect();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "DISCORD_NATIVE_ERROR");
  EXPECT_EQ(refused.error().message(), "Discord could not be disconnected cleanly.");
  EXPECT_EQ(store_->saved(), std::nullopt);
  // The session goes on, so the next status saves it again.
  ASSERT_TRUE(client->status());
  EXPECT_EQ(store_->saved(), "refresh-1");
}

TEST_F(DiscordClientTest, OnlyAnEndedSessionDeletesTheSavedToken) {
  auto client = make();
  connect_fake();
  ASSERT_TRUE(client->status());
  // The third text lacks its closing brace. It names a reason that would end the session, but a
  // payload that cannot be read must not cost the user the saved token.
  const char* kept[] = {R"({"reason":"authorizationDenied"})", R"({"reason":"networkError"})",
                        R"({"reason":"tokenRejected")"};
  for (const char* text : kept) fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_AUTH_REQUIRED, text);
  // A connection error alone ends no session either; the token is deleted only on an authorization
  // event with one of the reasons below.
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE,
              R"({"state":"error","detail":"Discord connection error 2"})");
  EXPECT_EQ(store_->saved(), "refresh-1");

  for (const char* reason : {"tokenRejected", "sessionExpired", "tokenExchangeFailed"}) {
    // Seeds the entry again, so that each reason has something to delete and the check cannot pass
    // on an empty store.
    ASSERT_TRUE(store_->set(kAccount, "refresh-1"));
    fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_AUTH_REQUIRED,
                std::string(R"({"reason":")") + reason + "\"}");
    EXPECT_EQ(store_->saved(), std::nullopt) << reason;
    // The next connected status saves the session's token again.
    ASSERT_TRUE(client->status());
    // It is the very token that was last written, so the deletion must also have cleared the
    // client's memory of that write; otherwise the status would take it for saved.
    EXPECT_EQ(store_->saved(), "refresh-1") << reason;
  }
}

TEST_F(DiscordClientTest, RefreshingOrAuthorizingLetsTheSameTokenBeWrittenAgain) {
  auto client = make();
  connect_fake();
  ASSERT_TRUE(client->status());
  // The fake itself stays connected, so each status may save. These three events leave the
  // remembered token alone, and the count remains at the first write.
  for (const char* state : {"connected", "disconnected", "error"}) {
    fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE,
                std::string(R"({"state":")") + state + "\"}");
    ASSERT_TRUE(client->status());
  }
  EXPECT_EQ(store_->writes, 1);
  // Either state announces a session that may bring new tokens, so each event allows one more
  // write of the same one: 1 + 2 makes the 3 expected below.
  for (const char* state : {"refreshing", "authorizing"}) {
    fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE,
                std::string(R"({"state":")") + state + "\"}");
    ASSERT_TRUE(client->status());
  }
  EXPECT_EQ(store_->writes, 3);
}

TEST_F(DiscordClientTest, ConnectLeavesASessionThatIsUpOrOnItsWayAlone) {
  auto client = make();
  // All three states count as having a session or being about to have one, so connect() succeeds
  // without a single call to the bridge.
  for (const std::int32_t state :
       {PARVELA_DISCORD_BRIDGE_STATE_CONNECTED, PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING,
        PARVELA_DISCORD_BRIDGE_STATE_REFRESHING}) {
    fake_->set_state(state);
    ASSERT_TRUE(client->connect()) << state;
    EXPECT_EQ(client->status()->connection_state, models::connection_state_from_bridge(state));
  }
  EXPECT_TRUE(fake_->calls("authorize").empty());
  EXPECT_TRUE(fake_->calls("resume").empty());

  // A second connect before the bridge has even begun the first sign-in starts nothing either,
  // and both are told the sign-in is under way.
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  // Stops the worker, so the bridge goes on saying disconnected after the first connect. Only the
  // state that the client has asked for can tell the second caller that a sign-in is coming.
  fake_->hold();
  ASSERT_TRUE(client->connect());
  EXPECT_EQ(client->status()->connection_state, models::DiscordConnectionState::authorizing);
  ASSERT_TRUE(client->connect());
  fake_->release();
  fake_->drain();
  // Counted after the worker has been released and drained, when a second sign-in would have shown
  // up as well.
  EXPECT_EQ(fake_->calls("authorize").size(), 1u);
  EXPECT_EQ(client->status()->connection_state, models::DiscordConnectionState::authorizing);
}

TEST_F(DiscordClientTest, AKeptSessionThatCouldNotReachDiscordIsResumedByConnect) {
  ASSERT_TRUE(store_->set(kAccount, "saved-refresh"));
  auto client = make();
  // The resume begun by the creation must have run before the test sets a state, or it could
  // overwrite the error state.
  fake_->drain();
  // The token service could not be reached: an error that ends no session.
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_ERROR);
  fake_->fire(
      PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE,
      R"({"state":"error","detail":"Discord OAuth token request failed: Connection failed"})");
  auto kept = client->status();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->connection_state, models::DiscordConnectionState::error);
  EXPECT_TRUE(kept->session_saved);
  // The sentence differs from the plain error text because a session is still kept: it offers
  // another attempt instead of only stating the failure.
  EXPECT_EQ(kept->message,
            "La session Discord enregistrée n'a pas pu être rétablie. Connectez-vous pour "
            "réessayer.");
  EXPECT_EQ(store_->saved(), "saved-refresh");

  ASSERT_TRUE(client->connect());
  // Said right after connect(), without a drain: the status gives the state that was asked for
  // until the bridge reports one itself.
  EXPECT_EQ(client->status()->connection_state, models::DiscordConnectionState::refreshing);

  // The refresh went through, but the gateway could not be reached: the saved token is spent,
  // and the next connect resumes with the one the refresh gave.
  fake_->drain();
  // The bridge is not connected, so no status stores this token and the keychain still has
  // "saved-refresh". The next connect must prefer the token held by the bridge.
  fake_->set_text(FakeBridge::Text::refresh_token, "refresh-newer");
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE, R"({"state":"disconnected"})");
  auto dropped = client->status();
  EXPECT_TRUE(dropped->session_saved);
  EXPECT_EQ(dropped->message, kept->message);
  ASSERT_TRUE(client->connect());
  // One entry for the creation, one for the first connect and one for the second. Only the last
  // carries the newer token.
  const std::vector<testing::BridgeCall> resumes = {
      {"resume", {"saved-refresh"}}, {"resume", {"saved-refresh"}}, {"resume", {"refresh-newer"}}};
  EXPECT_EQ(fake_->calls("resume"), resumes);
  EXPECT_TRUE(fake_->calls("authorize").empty());

  // Discord refuses the token: the session ends, and only now does a connect sign in anew.
  fake_->drain();
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_ERROR);
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE,
              R"({"state":"error","detail":"Discord OAuth token exchange failed"})");
  // This event ends the session; the error event before it does not. From here on there is nothing
  // to resume, so the next connect leaves the resumes at 3 and makes the first authorize.
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_AUTH_REQUIRED, R"({"reason":"tokenExchangeFailed"})");
  auto ended = client->status();
  EXPECT_FALSE(ended->session_saved);
  EXPECT_EQ(ended->message, "La connexion à Discord a échoué.");
  ASSERT_TRUE(client->connect());
  EXPECT_EQ(fake_->calls("resume").size(), 3u);
  EXPECT_EQ(fake_->calls("authorize").size(), 1u);

  // Once signed in, the status tells the session is kept; a disconnect forgets it.
  fake_->drain();
  connect_fake("refresh-2");
  EXPECT_TRUE(client->status()->session_saved);
  ASSERT_TRUE(client->disconnect());
  EXPECT_FALSE(client->status()->session_saved);
}

TEST_F(DiscordClientTest, DisconnectCancelsASignInUnderWayForEveryCaller) {
  auto client = make();
  ASSERT_TRUE(client->connect());
  fake_->drain();
  // Makes sure that a sign-in is really under way; with a bridge already disconnected, the rest
  // would prove nothing.
  ASSERT_EQ(fake_->state(), PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING);

  fake_->hold();
  ASSERT_TRUE(client->disconnect());
  // Told at once, while the bridge's worker has not got to the disconnect yet.
  EXPECT_EQ(fake_->state(), PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING);
  auto cancelled = client->status();
  // The client answers from the state that it asked for while the bridge still says authorizing,
  // so a window cannot show a sign-in that the user has just cancelled.
  EXPECT_EQ(cancelled->connection_state, models::DiscordConnectionState::disconnected);
  EXPECT_EQ(cancelled->message, "La bibliothèque Discord est prête à se connecter.");
  // Sending goes by the same state as the status and is refused without waiting for an answer.
  EXPECT_EQ(client->send_text("42", "hi").error().code(), "DISCORD_NOT_CONNECTED");
  fake_->release();
  fake_->drain();
  EXPECT_EQ(events().back().payload_json, R"({"state":"disconnected"})");
  EXPECT_EQ(client->status()->connection_state, models::DiscordConnectionState::disconnected);

  // A later connect signs in again.
  ASSERT_TRUE(client->connect());
  fake_->drain();
  // The cancelled sign-in must not count as one on its way, or this connect would have started
  // nothing.
  EXPECT_EQ(fake_->calls("authorize").size(), 2u);
  EXPECT_EQ(client->status()->connection_state, models::DiscordConnectionState::authorizing);
}

TEST_F(DiscordClientTest, GettersFollowThePayloadRule) {
  auto client = make();
  // Blank space after the list is accepted and other text is not. Neither null nor an empty text
  // passes for an empty list. An unknown key such as "x" is ignored, while a missing isFavorite
  // makes the whole list unreadable.
  const struct {
    const char* text;
    std::size_t count;  // SIZE_MAX: refused
  } friends[] = {
      {"[]", 0},
      {"[]\n", 0},
      {"null", SIZE_MAX},
      {"[] x", SIZE_MAX},
      {"", SIZE_MAX},
      {R"([{"user":{"id":"1","username":"u","displayName":"U","isBot":false},)"
       R"("relationshipKind":"game","presence":"idle","isFavorite":false,"x":1}])",
       1},
      {R"([{"user":{"id":"1","username":"u","displayName":"U","isBot":false},)"
       R"("relationshipKind":"game","presence":"idle"}])",
       SIZE_MAX},
  };
  for (const auto& c : friends) {
    fake_->set_text(FakeBridge::Text::friends, c.text);
    auto list = client->friends();
    if (c.count == SIZE_MAX) {
      ASSERT_FALSE(list) << c.text;
      EXPECT_EQ(list.error().code(), "DISCORD_NATIVE_PAYLOAD");
    } else {
      ASSERT_TRUE(list) << c.text;
      EXPECT_EQ(list->size(), c.count);
    }
  }
  auto none = client->current_user();
  ASSERT_TRUE(none);
  // Having no user is a success without a value. An object that lacks its fields, tried next, is
  // an error, so the two cannot be confused.
  EXPECT_EQ(*none, std::nullopt);
  fake_->set_text(FakeBridge::Text::current_user, "{}");
  EXPECT_EQ(client->current_user().error().code(), "DISCORD_NATIVE_PAYLOAD");
  fake_->set_text(FakeBridge::Text::current_user,
                  R"({"id":"7","username":"me","displayName":"Me","isBot":false})");
  EXPECT_EQ(client->current_user().value()->id, "7");
  EXPECT_TRUE(client->capabilities().value().friends_list);
}

TEST_F(DiscordClientTest, RefreshAndOpenRefuseClearly) {
  auto client = make();
  // A session that is still being restored is not enough; the refresh needs a connected one.
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_REFRESHING);
  auto not_connected = client->refresh_friends();
  ASSERT_FALSE(not_connected);
  EXPECT_EQ(not_connected.error().code(), "DISCORD_NOT_CONNECTED");
  EXPECT_EQ(not_connected.error().message(),
            "Connect Discord before selecting a friend or sending a message.");
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  EXPECT_TRUE(client->refresh_friends());
  fake_->refuse("refresh_friends");
  EXPECT_EQ(client->refresh_friends().error().message(), "Discord friends could not be refreshed.");

  // The id is checked as a number but passed on as it was written, with its leading zeros.
  ASSERT_TRUE(client->open_message("0099"));
  EXPECT_EQ(fake_->calls("open_message")[0].args, std::vector<std::string>{"0099"});
  // The last two consist of digits only and fail later than the others, one by its size and one by
  // its value, hence their separate sentences.
  const std::pair<const char*, const char*> invalid[] = {
      {"", "Discord IDs must be non-empty decimal strings."},
      {"+5", "Discord IDs must be non-empty decimal strings."},
      {"12a", "Discord IDs must be non-empty decimal strings."},
      {"18446744073709551616", "Discord ID is outside the 64-bit range."},
      {"000", "Discord ID cannot be zero."},
  };
  for (const auto& [id, message] : invalid) {
    auto opened = client->open_message(id);
    ASSERT_FALSE(opened) << id;
    EXPECT_EQ(opened.error().code(), "DISCORD_INVALID_INPUT");
    EXPECT_EQ(opened.error().message(), message);
  }
  // Still only the call with "0099": no invalid id has reached the bridge.
  EXPECT_EQ(fake_->calls("open_message").size(), 1u);
  fake_->refuse("open_message");
  EXPECT_EQ(client->open_message("5").error().message(),
            "The Discord message could not be opened.");
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED);
  // The keychain is empty, so connect() takes the sign-in path, which is the one refused here.
  fake_->refuse("authorize");
  EXPECT_EQ(client->connect().error().message(), "Discord authorization could not be started.");
  // After a refusal the requested state has to be dropped again. If it stayed, the status would
  // speak of a sign-in that never began, and later connects would do nothing.
  EXPECT_EQ(client->status()->connection_state, models::DiscordConnectionState::disconnected);
}

TEST_F(DiscordClientTest, RateLimitDeadlineFromEventsAndItsCountdown) {
  auto client = make();
  // The argument is spliced in behind the request id, so it starts with a comma or is empty.
  const auto limited = [&](const char* retry) {
    fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED,
                std::string(R"({"requestId":"r")") + retry + "}");
  };
  EXPECT_EQ(client->rate_limit_state(), (models::DiscordRateLimitState{}));
  limited(R"(,"retryAfterSeconds":5.0)");
  // The countdown reports the whole seconds left plus one: 5.0 s gives 6, and the 0.4 s below
  // gives 0 + 1. A caller who waits that long is past the deadline.
  EXPECT_EQ(client->rate_limit_state(), (models::DiscordRateLimitState{true, 6}));
  advance(4600ms);  // 0.4 s left
  EXPECT_EQ(client->rate_limit_state(), (models::DiscordRateLimitState{true, 1}));
  advance(400ms);  // exactly at the deadline
  // The deadline itself still counts as limited; the state is cleared only once the clock has gone
  // beyond it.
  EXPECT_EQ(client->rate_limit_state(), (models::DiscordRateLimitState{true, 1}));
  advance(100ms);  // passed: cleared
  EXPECT_EQ(client->rate_limit_state(), (models::DiscordRateLimitState{}));

  // The wait is kept between 1 and 7200 seconds and reported with one added: 0 and a missing value
  // give 2, 12000 gives 7201, and 60 gives 61. The last event also shows that a newer deadline
  // replaces a later one, since 7201 does not survive it.
  const std::pair<const char*, std::uint64_t> clamps[] = {
      {R"(,"retryAfterSeconds":0.0)", 2},
      {"", 2},
      {R"(,"retryAfterSeconds":12000)", 7201},
      // A message in bytes that are not UTF-8 still moves the deadline.
      {",\"retryAfterSeconds\":60,\"message\":\"limited \xff\"", 61}};
  for (const auto& [retry, reported] : clamps) {
    limited(retry);
    EXPECT_EQ(client->rate_limit_state().retry_after_seconds, reported) << retry;
  }
  // A failed message with status 429 answers as rate limited but leaves the deadline.
  ASSERT_TRUE(client->disconnect());
  // A clean start for the next two events, and proof that a disconnect lifts the limit without
  // waiting for the time.
  EXPECT_FALSE(client->rate_limit_state().limited);
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_FAILED,
              R"({"requestId":"r","httpStatus":429,"retryAfterSeconds":30})");
  EXPECT_FALSE(client->rate_limit_state().limited);
  // An answer that cannot be read moves nothing.
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED, R"({"retryAfterSeconds":30})");
  // The payload has no requestId, which makes it unreadable, although its number of seconds would
  // be fine.
  EXPECT_FALSE(client->rate_limit_state().limited);
}

TEST_F(DiscordClientTest, EventsReachEveryWindowWithTheirPayloads) {
  auto client = make();
  fake_->fire(2, R"({"count":3})");
  // A text that is not JSON still notifies the windows, with a marker in place of the payload, so
  // the news of a change is not lost.
  fake_->fire(2, "not json");
  fake_->fire(3, R"({"userId":"42"})");
  fake_->fire(8, R"({"updated":true})");
  fake_->fire(6, R"({"requestId":"r","retryAfterSeconds":0.000000,"errorType":2})");
  fake_->fire(1, R"({"state":"error","detail":"Discord connection error 4"})");
  // Kinds 0 and 9 have no event name: of the ten events fired here, only eight are expected below.
  fake_->fire(0, R"({"x":1})");
  fake_->fire(9, R"({"x":1})");
  fake_->fire(2, "{\"count\":\"\xff\"}");
  fake_->fire(4, R"({"requestId":"late","messageId":"1"})");
  // The payloads are parsed and written anew, not passed through: keys come out in alphabetical
  // order, 0.000000 becomes 0.0, and a byte that is not UTF-8 becomes the replacement character.
  // The final entry reaches the windows although no send is waiting for it.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"discord://friends-updated", R"({"count":3})"},
      {"discord://friends-updated", R"({"invalidPayload":true})"},
      {"discord://presence-updated", R"({"userId":"42"})"},
      {"discord://current-user-updated", R"({"updated":true})"},
      {"discord://rate-limited", R"({"errorType":2,"requestId":"r","retryAfterSeconds":0.0})"},
      {"discord://connection-changed",
       R"({"detail":"Discord connection error 4","state":"error"})"},
      {"discord://friends-updated", "{\"count\":\"\xEF\xBF\xBD\"}"},
      {"discord://message-sent", R"({"messageId":"1","requestId":"late"})"},
  };
  const auto seen = events();
  // Stops the test on a wrong count, since the loop below indexes both lists with the same number.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].name, expected[i].first);
    EXPECT_EQ(seen[i].payload_json, expected[i].second);
  }
}

// Sends on another thread, as a runtime worker would.
std::future<tl::expected<models::DiscordSendResult, error::AppError>> send_async(
    const std::shared_ptr<DiscordClient>& client, std::string recipient, std::string text) {
  // The launch policy matters: a deferred task would run only at get(), and a test that waits for
  // the sends to arrive would wait in vain. The client and both texts are captured by value, so
  // the task does not depend on its caller's variables.
  return std::async(std::launch::async,
                    [client, recipient, text] { return client->send_text(recipient, text); });
}

// Waits (bounded) until the fake has seen `count` sends.
bool wait_for_sends(FakeBridge* fake, std::size_t count) {
  // At most 1000 rounds of 5 ms, about five seconds, before the caller is told that the sends
  // never came.
  for (int i = 0; i < 1000; ++i) {
    if (fake->calls("send_text").size() >= count) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(DiscordClientTest, SendIsAnsweredByTheBridgesEvent) {
  auto client = make();
  connect_fake();
  // Kind 4 reports a sent message and kind 5 a failed one; extra is added behind the request id. A
  // kind 4 without a message id is an error, a failure without words gets a standard sentence, and
  // retryable decides whether the error is recoverable. Status 429 answers as rate limited but
  // sets no deadline, or the case after it would be refused before reaching the bridge.
  const struct {
    std::int32_t kind;
    std::string extra;
    std::optional<models::DiscordSendResult> result;
    const char* code;
    const char* message;
    bool recoverable;
    const char* context;
  } cases[] = {
      {4, R"(,"messageId":"900","retryAfterSeconds":0.1)", models::DiscordSendResult{"900", 0.1},
       nullptr, nullptr, true, nullptr},
      {4, R"(,"messageId":"901")", models::DiscordSendResult{"901", std::nullopt}, nullptr, nullptr,
       true, nullptr},
      {4, "", std::nullopt, "DISCORD_NATIVE_ERROR", "Discord did not return a message ID.", true,
       "{}"},
      {5, R"(,"message":"Discord is not connected")", std::nullopt, "DISCORD_MESSAGE_FAILED",
       "Discord is not connected", false, R"({"discordErrorCode":0})"},
      {5, R"(,"errorCode":50007,"retryable":true,"httpStatus":403)", std::nullopt,
       "DISCORD_MESSAGE_FAILED", "Discord refused the direct message.", true,
       R"({"discordErrorCode":50007})"},
      {5, R"(,"errorType":1,"httpStatus":0,"message":"Connection failed")", std::nullopt,
       "DISCORD_MESSAGE_FAILED", "Connection failed", false, R"({"discordErrorCode":0})"},
      {5, R"(,"httpStatus":429,"retryAfterSeconds":2.5)", std::nullopt, "DISCORD_RATE_LIMITED",
       "Discord temporarily limited message sending.", true, R"({"retryAfterSeconds":2.5})"},
      // Discord's words in bytes that are not UTF-8 still answer the send.
      {5, ",\"httpStatus\":403,\"message\":\"Refus\xe9\"", std::nullopt, "DISCORD_MESSAGE_FAILED",
       "Refus\xEF\xBF\xBD", false, R"({"discordErrorCode":0})"},
  };
  for (const auto& c : cases) {
    // The third argument of the call is the request id. The answer has to carry it back, because
    // that is how it finds the waiting send. The lambda refers to the current case and is replaced
    // in the next round.
    fake_->answer_sends([&](const testing::BridgeCall& call) {
      return testing::BridgeEvent{c.kind,
                                  R"({"requestId":")" + call.args[2] + "\"" + c.extra + "}"};
    });
    auto result = client->send_text("42", "hello");
    if (c.result) {
      ASSERT_TRUE(result) << c.extra << " " << result.error();
      EXPECT_EQ(*result, *c.result);
    } else {
      ASSERT_FALSE(result) << c.extra;
      EXPECT_EQ(result.error().code(), c.code);
      EXPECT_EQ(result.error().message(), c.message);
      EXPECT_EQ(result.error().recoverable(), c.recoverable);
      // Errors without a context are compared as "{}", so the table needs no special value for
      // them.
      EXPECT_EQ(result.error().to_json().value("context", nlohmann::json::object()).dump(),
                c.context);
    }
  }
  const auto sends = fake_->calls("send_text");
  ASSERT_EQ(sends.size(), std::size(cases));
  EXPECT_EQ(sends[0].args[0], "42");
  EXPECT_EQ(sends[0].args[1], "hello");
  EXPECT_EQ(sends[0].args[2].size(), 36u);
  // Each send has a request id of its own; with a shared one, two sends waiting at once could not
  // be told apart when an answer arrives.
  EXPECT_NE(sends[0].args[2], sends[1].args[2]);
}

TEST_F(DiscordClientTest, SendChecksBeforeTouchingTheBridge) {
  auto client = make();
  connect_fake();
  const auto expect_error = [&](std::string_view recipient, std::string_view text, const char* code,
                                const char* message) {
    auto result = client->send_text(recipient, text);
    ASSERT_FALSE(result) << code;
    EXPECT_EQ(result.error().code(), code);
    EXPECT_EQ(result.error().message(), message);
  };
  expect_error("4x", "hi", "DISCORD_INVALID_INPUT",
               "Discord IDs must be non-empty decimal strings.");
  expect_error("42", "", "DISCORD_MESSAGE_TOO_LONG",
               "Discord messages must contain between 1 and 2000 characters.");
  // 2001 characters of two bytes each. Together with the widest text at the end, this fixes the
  // limit as one of characters, not bytes.
  std::string long_text;
  for (int i = 0; i < 2001; ++i) long_text += "é";
  expect_error("42", long_text, "DISCORD_MESSAGE_TOO_LONG",
               "Discord messages must contain between 1 and 2000 characters.");
  // The explicit length keeps the null byte; built from the bare literal, the string would end
  // after "a" and be accepted.
  expect_error("42", std::string("a\0b", 3), "DISCORD_INVALID_INPUT",
               "Discord message contains a null byte.");
  for (std::int32_t state :
       {PARVELA_DISCORD_BRIDGE_STATE_REFRESHING, PARVELA_DISCORD_BRIDGE_STATE_ERROR}) {
    fake_->set_state(state);
    expect_error("42", "hi", "DISCORD_NOT_CONNECTED",
                 "Connect Discord before selecting a friend or sending a message.");
  }
  fake_->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  // 12.3 seconds appear as 13 in the refusal, by the same countdown as in rate_limit_state().
  fake_->fire(PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED,
              R"({"requestId":"x","retryAfterSeconds":12.3})");
  auto limited = client->send_text("42", "hi");
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().code(), "DISCORD_RATE_LIMITED");
  EXPECT_EQ(limited.error().to_json()["context"], (nlohmann::json{{"retryAfterSeconds", 13}}));
  // None of the refusals so far has reached the bridge: ids, texts, the connection and the
  // deadline are all checked first.
  EXPECT_TRUE(fake_->calls("send_text").empty());

  // Moves past the 12.3 s deadline. Without this, the next send would be refused as rate limited
  // and never meet the bridge's own refusal.
  advance(20s);
  fake_->refuse("send_text");
  expect_error("42", "hi", "DISCORD_NATIVE_ERROR", "Discord rejected the message before sending.");
  // 2,000 characters of four bytes each pass here and are 8,000 bytes at the bridge.
  fake_->refuse("send_text", false);
  fake_->answer_sends([](const testing::BridgeCall& call) {
    return testing::BridgeEvent{4, R"({"requestId":")" + call.args[2] + R"(","messageId":"1"})"};
  });
  std::string widest;
  // Each of these is one character but two UTF-16 units and four bytes, so a limit counted in
  // either of those would refuse the text.
  for (int i = 0; i < 2000; ++i) widest += "😀";
  EXPECT_TRUE(client->send_text("42", widest));
}

TEST_F(DiscordClientTest, UnansweredSendTimesOutAndALateAnswerChangesNothing) {
  // A short real wait; the fixture's clock plays no part in it.
  auto client = make(300ms);
  connect_fake();
  auto result = client->send_text("42", "hello");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "DISCORD_SEND_TIMEOUT");
  // The sentence is fixed and does not follow the configured time-out, which is 300 ms here.
  EXPECT_EQ(result.error().message(), "Discord did not confirm the message within 30 seconds.");
  const std::string request_id = fake_->calls("send_text")[0].args[2];
  // Nobody waits for this id any more, so the event only goes on to the windows.
  fake_->fire(4, R"({"requestId":")" + request_id + R"(","messageId":"5"})");
  EXPECT_EQ(events().back().name, "discord://message-sent");

  // An answer that cannot be read leaves the send to its time-out too.
  fake_->answer_sends([](const testing::BridgeCall& call) {
    // The message id is a number where a text is expected. The request id is readable all the
    // same, yet the send gets no answer from it.
    return testing::BridgeEvent{4, R"({"requestId":")" + call.args[2] + R"(","messageId":5})"};
  });
  EXPECT_EQ(client->send_text("42", "hello").error().code(), "DISCORD_SEND_TIMEOUT");
}

// The library gives up on an unanswered request after as long as the application waits for the
// answer; whichever of the two waits ends first, the send ends the same way.
TEST_F(DiscordClientTest, AnUnansweredSendEndsTheSameWhicheverWaitEndsFirst) {
  // The library's wait ends first: its answer arrives well within the application's.
  auto client = make(60s);
  connect_fake();
  // Answers at once with the failure that the library reports for its own time-out. Unlike
  // "Connection failed" with the same errorType, it must end as DISCORD_SEND_TIMEOUT.
  fake_->answer_sends([](const testing::BridgeCall& call) {
    return testing::BridgeEvent{
        5, R"({"requestId":")" + call.args[2] +
               R"(","errorType":1,"errorCode":0,"httpStatus":0,"retryable":false,)"
               R"("retryAfterSeconds":0.000000,"message":"Request timed out"})"};
  });
  auto library = client->send_text("42", "hello");
  ASSERT_FALSE(library);

  // The application's wait ends first: no answer ever comes.
  client = make(300ms);
  // The client above came with a new fake, which has no answer prepared, so this time only the
  // application's wait can end the send.
  connect_fake();
  auto own = client->send_text("42", "hello");
  ASSERT_FALSE(own);

  // Compares the whole text, so the code, the sentence, the recoverability and any context must
  // agree.
  EXPECT_EQ(library.error().to_json_text(), own.error().to_json_text());
  EXPECT_EQ(own.error().to_json_text(),
            R"({"code":"DISCORD_SEND_TIMEOUT",)"
            R"("message":"Discord did not confirm the message within 30 seconds.",)"
            R"("recoverable":true})");
}

TEST_F(DiscordClientTest, DisconnectAnswersEveryWaitingSendAtOnce) {
  // Far longer than the 10 s allowed to each send below, so a send that is ready in that time was
  // answered by the disconnect and not by its time-out.
  auto client = make(60s);
  connect_fake();
  std::vector<std::future<tl::expected<models::DiscordSendResult, error::AppError>>> sends;
  for (int i = 0; i < 3; ++i) sends.push_back(send_async(client, "42", "hi"));
  // All three must be waiting in the bridge first. A send that started after the disconnect would
  // be refused with the same code and would prove nothing about the waiting ones.
  ASSERT_TRUE(wait_for_sends(fake_, 3));
  ASSERT_TRUE(client->disconnect());
  for (auto& send : sends) {
    ASSERT_EQ(send.wait_for(10s), std::future_status::ready);
    auto result = send.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "DISCORD_NOT_CONNECTED");
  }
  // A later answer for one of them finds nothing waiting.
  fake_->fire(4,
              R"({"requestId":")" + fake_->calls("send_text")[0].args[2] + R"(","messageId":"5"})");
}

TEST(NativeStringTest, ReadsFreesAndValidates) {
  // Builds a string as the bridge hands it over: a buffer with a closing zero that the size does
  // not include. The test never deletes these buffers, so doing that is left to the functions that
  // read them.
  auto copy = [](std::string_view text) {
    auto* data = new std::uint8_t[text.size() + 1];
    std::memcpy(data, text.data(), text.size());
    data[text.size()] = 0;
    return BridgeString{data, text.size()};
  };
  EXPECT_EQ(read_native_string(copy("é")), "é");
  // A null pointer with size 0 is an empty text, not an error.
  EXPECT_EQ(read_native_string(BridgeString{nullptr, 0}), "");
  // The first byte opens a sequence of two bytes, and "(" cannot continue it.
  auto bad = read_native_string(copy("\xc3("));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code(), "DISCORD_NATIVE_ENCODING");
  EXPECT_EQ(bad.error().message(), "Discord returned invalid UTF-8 data.");
  EXPECT_EQ(read_native_secret(copy("token")), "token");
  // Leading zeros are allowed, and the line below tries the largest value that 64 bits can hold.
  EXPECT_EQ(validate_decimal_id("00012"), 12u);
  EXPECT_EQ(validate_decimal_id("18446744073709551615"), 18446744073709551615u);
}

}  // namespace
}  // namespace discord::client
