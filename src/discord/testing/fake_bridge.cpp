/*
 * Implements the bridge's C functions on top of an in-process object that logs calls and plays
 * back scripted texts and events. A C function checks its arguments, then reads a cached text or
 * records the call; what follows from an accepted call is queued as a task for the single worker
 * thread, which runs the event callback. Two locks split the state: mutex_ guards the scripted
 * data and the call log, queue_mutex_ guards the queue and its stop and hold flags. Neither is
 * held while the callback runs, so the callback may call back into the bridge.
 */
#include "discord/testing/fake_bridge.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <initializer_list>
#include <new>

#include <openssl/crypto.h>

// The handle type the C functions pass around. It holds the fake by value, so deleting the handle
// also stops and joins the worker.
struct ParvelaDiscordBridge {
  explicit ParvelaDiscordBridge(std::uint64_t id, BridgeEventCallback callback, void* context)
      : fake(id, callback, context) {}
  discord::testing::FakeBridge fake;
};

namespace discord::testing {
namespace {

std::atomic<bool> fail_next_create_{false};
// Not an owner: create sets it and destroy clears it, so a pointer taken from latest() is valid
// only until that bridge is destroyed.
std::atomic<FakeBridge*> latest_{nullptr};

// The real bridge's id check: non-empty, ASCII digits only, at most 2^64 - 1, not zero.
bool parses_as_id(const char* text) {
  if (text == nullptr || *text == '\0') return false;
  std::uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(*c - '0');
    // Tests for overflow before multiplying, because a wrapped value could pass as a valid id.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return value != 0;
}

// Nothing may unwind out of a C function: a failure gives the refusal or the empty answer.
template <class R, class F>
R shielded(R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

BridgeString copy_out(std::string_view text) {
  // One byte more than the text, for a terminator that the returned length leaves out. An empty
  // text therefore still gets a non-null buffer, with length 0.
  auto* data = new (std::nothrow) std::uint8_t[text.size() + 1];
  if (data == nullptr) return {nullptr, 0};
  std::memcpy(data, text.data(), text.size());
  data[text.size()] = 0;
  return {data, text.size()};
}

}  // namespace

void FakeBridge::fail_next_create() { fail_next_create_ = true; }
FakeBridge* FakeBridge::latest() { return latest_.load(); }

FakeBridge::FakeBridge(std::uint64_t application_id, BridgeEventCallback callback, void* context)
    : application_id_(application_id), callback_(callback), context_(context) {
  // Started in the body, when every other member is already constructed, because the worker uses
  // the mutex and the queue at once.
  worker_ = std::thread([this] { run_worker(); });
}

// Must not run on the worker itself, which cannot join its own thread. The flag is set under the
// queue lock so that the worker cannot miss it between testing its condition and going to sleep.
FakeBridge::~FakeBridge() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
  }
  queue_ready_.notify_all();
  worker_.join();
  OPENSSL_cleanse(refresh_token_.data(), refresh_token_.size());
}

void FakeBridge::run_worker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_mutex_);
      queue_ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Tested before the queue is looked at, which is what drops the remaining tasks. A fire() or
      // drain() whose task is dropped would wait forever, so the bridge has to outlive those
      // calls.
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the queue unlocked: a task may enqueue more work through the callback, and the
    // task of hold() takes this lock itself.
    task();
  }
}

void FakeBridge::enqueue(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(task));
  }
  queue_ready_.notify_one();
}

void FakeBridge::deliver(std::int32_t kind, const std::string& json) {
  if (callback_ == nullptr) return;
  // The callback gets a pointer into `json`, valid only until it returns.
  callback_(context_, kind, reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
}

void FakeBridge::set_state(std::int32_t state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

void FakeBridge::set_text(Text which, std::string text) {
  std::lock_guard lock(mutex_);
  switch (which) {
    case Text::build_info:
      build_info_ = std::move(text);
      break;
    case Text::capabilities:
      capabilities_ = std::move(text);
      break;
    case Text::current_user:
      current_user_ = std::move(text);
      break;
    case Text::friends:
      friends_ = std::move(text);
      break;
    case Text::refresh_token:
      // Assigning alone could leave the old token's bytes behind in memory, so they are
      // overwritten first.
      OPENSSL_cleanse(refresh_token_.data(), refresh_token_.size());
      refresh_token_ = std::move(text);
      break;
  }
}

std::string FakeBridge::text(Text which) const {
  std::lock_guard lock(mutex_);
  switch (which) {
    case Text::build_info:
      return build_info_;
    case Text::capabilities:
      return capabilities_;
    case Text::current_user:
      return current_user_;
    case Text::friends:
      return friends_;
    case Text::refresh_token:
      return refresh_token_;
  }
  return {};
}

std::int32_t FakeBridge::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void FakeBridge::refuse(std::string_view function, bool refused) {
  std::lock_guard lock(mutex_);
  // Erasing first keeps at most one entry per name, so refusing a function twice is still undone
  // by a single call with false.
  std::erase(refused_, function);
  if (refused) refused_.emplace_back(function);
}

void FakeBridge::answer_sends(std::function<std::optional<BridgeEvent>(const BridgeCall&)> answer) {
  std::lock_guard lock(mutex_);
  answer_sends_ = std::move(answer);
}

// Must not be called from the worker, for example inside the event callback: it would wait for a
// task that only the waiting thread can run.
void FakeBridge::fire(std::int32_t kind, std::string json) {
  std::promise<void> delivered;
  auto done = delivered.get_future();
  enqueue([this, kind, json = std::move(json), &delivered] {
    deliver(kind, json);
    delivered.set_value();
  });
  done.wait();
}

void FakeBridge::post(std::int32_t kind, std::string json) {
  enqueue([this, kind, json = std::move(json)] { deliver(kind, json); });
}

std::vector<BridgeCall> FakeBridge::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<BridgeCall> FakeBridge::calls(std::string_view function) const {
  std::vector<BridgeCall> out;
  // Iterates over a copy taken under the lock, so moving entries out of it leaves the log itself
  // intact.
  for (auto& call : calls()) {
    if (call.function == function) out.push_back(std::move(call));
  }
  return out;
}

bool FakeBridge::record(std::string function, std::vector<std::string> args) {
  BridgeCall call{std::move(function), std::move(args)};
  std::function<std::optional<BridgeEvent>(const BridgeCall&)> answer;
  {
    std::lock_guard lock(mutex_);
    // Logged before the refusal is looked up, so a test also sees the calls that were refused.
    // Calls the C functions turn down for bad arguments never get here.
    calls_.push_back(call);
    if (std::find(refused_.begin(), refused_.end(), call.function) != refused_.end()) return false;
    // Copied under the lock but run later on the worker without it, so the answer function may use
    // the fake, and replacing it does not affect sends already accepted.
    if (call.function == "send_text") answer = answer_sends_;
  }
  if (answer) {
    enqueue([this, answer = std::move(answer), call = std::move(call)] {
      if (auto event = answer(call)) deliver(event->kind, event->json);
    });
  }
  // The real bridge's sign-in and resume tasks begin by moving the state.
  if (call.function == "authorize") {
    enqueue([this] { enter(PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING, "authorizing"); });
  } else if (call.function == "resume") {
    enqueue([this] { enter(PARVELA_DISCORD_BRIDGE_STATE_REFRESHING, "refreshing"); });
  }
  return true;
}

void FakeBridge::enter(std::int32_t state, std::string_view name) {
  {
    std::lock_guard lock(mutex_);
    // Moving to the current state is silent: a second authorize while still authorizing logs a
    // call but delivers no event. The lock ends before the delivery because the callback may ask
    // for the state.
    if (state_ == state) return;
    state_ = state;
  }
  deliver(PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE,
          std::string(R"({"state":")") + std::string(name) + "\"}");
}

void FakeBridge::wipe_tokens_on_return(bool on_return) {
  std::lock_guard lock(mutex_);
  wipe_tokens_on_return_ = on_return;
}

// Relies on one worker taking tasks in order: when this marker runs, everything queued before it
// has finished. While the worker is held it blocks until another thread calls release().
void FakeBridge::drain() {
  std::promise<void> reached;
  auto done = reached.get_future();
  enqueue([&reached] { reached.set_value(); });
  done.wait();
}

void FakeBridge::hold() {
  std::promise<void> holding;
  auto reached = holding.get_future();
  {
    std::lock_guard lock(queue_mutex_);
    // Set before the task is queued; otherwise the task could find the flag still false and end
    // without holding anything.
    held_ = true;
  }
  enqueue([this, &holding] {
    std::unique_lock lock(queue_mutex_);
    holding.set_value();
    // Waiting gives up the queue lock, so other threads can go on enqueuing; their notifications
    // wake this wait, which finds the flag still set and sleeps again. The test of stopping_ lets
    // the destructor join a worker that was never released.
    queue_ready_.wait(lock, [this] { return !held_ || stopping_; });
  });
  reached.wait();
}

void FakeBridge::release() {
  {
    std::lock_guard lock(queue_mutex_);
    held_ = false;
  }
  queue_ready_.notify_all();
}

// The caches are emptied at once; the tokens too unless the bridge is told to wipe them on its
// worker, where the state change follows.
void FakeBridge::disconnect_now() {
  bool wipe_later = false;
  {
    std::lock_guard lock(mutex_);
    current_user_ = "null";
    friends_ = "[]";
    // Read once here and carried into the task, so changing the setting afterwards does not alter
    // a disconnect already under way.
    wipe_later = !wipe_tokens_on_return_;
    if (!wipe_later) {
      OPENSSL_cleanse(refresh_token_.data(), refresh_token_.size());
      refresh_token_.clear();
    }
  }
  enqueue([this, wipe_later] {
    if (wipe_later) {
      // Its scope ends before enter(), which locks the same non-recursive mutex. Wiping first also
      // means that a callback told "disconnected" reads an empty token.
      std::lock_guard lock(mutex_);
      OPENSSL_cleanse(refresh_token_.data(), refresh_token_.size());
      refresh_token_.clear();
    }
    enter(PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED, "disconnected");
  });
}

}  // namespace discord::testing

using discord::testing::FakeBridge;

extern "C" {

ParvelaDiscordBridge* parvela_discord_bridge_create(uint64_t application_id,
                                                    BridgeEventCallback callback, void* context) {
  // Reads and clears the flag in one step, so a single create consumes it. This early return
  // leaves latest() as it was, whereas a constructor that throws sets it to null.
  if (discord::testing::fail_next_create_.exchange(false)) return nullptr;
  auto* bridge = discord::testing::shielded<ParvelaDiscordBridge*>(
      nullptr, [&] { return new ParvelaDiscordBridge(application_id, callback, context); });
  discord::testing::latest_ = bridge == nullptr ? nullptr : &bridge->fake;
  return bridge;
}

void parvela_discord_bridge_destroy(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return;
  FakeBridge* expected = &bridge->fake;
  // Clears the pointer only if it still names this bridge: after creating A and then B, destroying
  // A leaves latest() at B. Done before the delete, so latest() does not hand out a bridge being
  // torn down.
  discord::testing::latest_.compare_exchange_strong(expected, nullptr);
  delete bridge;
}

bool parvela_discord_bridge_is_available(ParvelaDiscordBridge* bridge) { return bridge != nullptr; }

int32_t parvela_discord_bridge_state(ParvelaDiscordBridge* bridge) {
  return bridge == nullptr ? PARVELA_DISCORD_BRIDGE_STATE_ERROR : bridge->fake.state();
}

namespace {

using discord::testing::shielded;

// The callers have ruled out a null bridge. The intermediate copy is wiped because it may be the
// refresh token; copy_out reports a failed allocation as a null buffer instead of throwing, so the
// wipe is still reached.
BridgeString text_of(ParvelaDiscordBridge* bridge, FakeBridge::Text which) {
  return shielded(BridgeString{nullptr, 0}, [&] {
    std::string text = bridge->fake.text(which);
    BridgeString out = discord::testing::copy_out(text);
    OPENSSL_cleanse(text.data(), text.size());
    return out;
  });
}

// The arguments become std::string, which must not be built from null, so callers check their
// pointers first.
bool record(ParvelaDiscordBridge* bridge, const char* function,
            std::initializer_list<const char*> args) {
  return shielded(false, [&] {
    return bridge->fake.record(function, std::vector<std::string>(args.begin(), args.end()));
  });
}

}  // namespace

BridgeString parvela_discord_bridge_build_info(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return discord::testing::copy_out(R"({"mode":"error","sdkVersion":null})");
  return text_of(bridge, FakeBridge::Text::build_info);
}

BridgeString parvela_discord_bridge_capabilities(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) {
    return discord::testing::copy_out(
        R"({"friendsList":false,"directTextMessages":false,"directAttachments":false,)"
        R"("messageHistory":false,"presence":false})");
  }
  return text_of(bridge, FakeBridge::Text::capabilities);
}

BridgeString parvela_discord_bridge_current_user(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return discord::testing::copy_out("null");
  return text_of(bridge, FakeBridge::Text::current_user);
}

BridgeString parvela_discord_bridge_friends(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return discord::testing::copy_out("[]");
  return text_of(bridge, FakeBridge::Text::friends);
}

BridgeString parvela_discord_bridge_refresh_token(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return discord::testing::copy_out("");
  return text_of(bridge, FakeBridge::Text::refresh_token);
}

// Pairs with the new[] in copy_out; a null buffer is fine, as delete[] ignores it.
void parvela_discord_bridge_free_string(BridgeString value) { delete[] value.data; }

bool parvela_discord_bridge_authorize(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr || bridge->fake.application_id() == 0) return false;
  return record(bridge, "authorize", {});
}

bool parvela_discord_bridge_resume(ParvelaDiscordBridge* bridge, const char* refresh_token) {
  if (bridge == nullptr || refresh_token == nullptr || *refresh_token == '\0' ||
      bridge->fake.application_id() == 0) {
    return false;
  }
  return record(bridge, "resume", {refresh_token});
}

bool parvela_discord_bridge_disconnect(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return false;
  // A refused disconnect stops here, with the caches, tokens and state untouched.
  if (!record(bridge, "disconnect", {})) return false;
  bridge->fake.disconnect_now();
  return true;
}

bool parvela_discord_bridge_refresh_friends(ParvelaDiscordBridge* bridge) {
  // Only logs the call; an event that should follow is the test's to fire.
  return bridge != nullptr && record(bridge, "refresh_friends", {});
}

bool parvela_discord_bridge_send_text(ParvelaDiscordBridge* bridge, const char* recipient_id,
                                      const char* text, const char* request_id) {
  if (bridge == nullptr || recipient_id == nullptr || text == nullptr || request_id == nullptr) {
    return false;
  }
  if (!discord::testing::parses_as_id(recipient_id)) return false;
  // Counts bytes, not characters: 2,000 four-byte emoji make exactly 8,000 and pass, one more
  // makes 8,004 and is refused.
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > 8000 || *request_id == '\0') return false;
  return record(bridge, "send_text", {recipient_id, text, request_id});
}

bool parvela_discord_bridge_open_message(ParvelaDiscordBridge* bridge, const char* message_id) {
  // No separate null test for the id, because parses_as_id refuses null itself.
  if (bridge == nullptr || !discord::testing::parses_as_id(message_id)) return false;
  return record(bridge, "open_message", {message_id});
}

bool parvela_discord_bridge_open_social_settings(ParvelaDiscordBridge* bridge) {
  return bridge != nullptr && record(bridge, "open_social_settings", {});
}

}  // extern "C"
