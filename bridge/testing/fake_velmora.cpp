/*
 * Implements the library's C functions over one process-wide State that the test's scripting
 * functions write and read. An operation that answers later parks a Completion and its Holder in
 * `held` under a kind such as "token"; complete() takes the oldest one and runs it on a
 * short-lived thread, which appends the real callback to `pending`. Discord_RunCallbacks runs that
 * queue, and an answer queues the release of its holder behind itself, so a full round takes two
 * runs. The state mutex is not recursive, and enqueue, record and hold lock it, so none of them
 * may be called while it is held.
 */
#include "bridge/testing/fake_velmora.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "cvelmora.h"

namespace velmora_fake {
namespace {

// Atomic because handles and buffers can be made and released on different threads without the
// state mutex.
std::atomic<int> live_handles_{0};
std::atomic<int> live_allocations_{0};

// Base of the objects behind the opaque pointers; its lifetime is what live_handles() counts. The
// copy constructor counts too, because a cloned FakeArgs is destroyed separately: without it one
// Init, one Clone and two Drops would end at -1.
struct Counted {
  Counted() { ++live_handles_; }
  Counted(const Counted&) { ++live_handles_; }
  ~Counted() { --live_handles_; }
};

struct FakeResult : Counted {
  Result value;
};
// Keeps only the id. The other fields are looked up in the scripted users at each read, so a later
// set_users changes what an existing handle reports.
struct FakeUser : Counted {
  std::uint64_t id = 0;
};
// Carries its own copy of the scripted relationship, so a later set_relationships does not alter
// handles already given out.
struct FakeRelationship : Counted {
  Relationship value;
};
struct FakeChallenge : Counted {};
struct FakeVerifier : Counted {};
struct FakeArgs : Counted {
  std::uint64_t client_id = 0;
  std::string scopes;
  bool challenge = false;
};
struct FakeClient : Counted {};

// The caller's context pointer and the function that frees it. A null `free` means there is
// nothing to release.
struct Holder {
  Discord_FreeFn free = nullptr;
  void* data = nullptr;
};

// A held operation: what to call once the test completes it.
using Completion = std::function<void(const Result&, std::string, std::string, std::uint64_t)>;

// One instance serves the whole process, so the callbacks below belong to no particular client: a
// second client that registers a callback replaces the first one's.
struct State {
  std::mutex mutex;
  std::condition_variable changed;
  // One line per recorded library call, oldest first; `changed` is signalled after each addition.
  std::vector<std::string> calls;
  std::vector<User> users;
  std::optional<std::uint64_t> current_user;
  std::vector<Relationship> relationships;
  // First in, first out within each kind. The Holder is stored beside the Completion so that
  // reset() can release it without answering the operation.
  std::map<std::string, std::deque<std::pair<Completion, Holder>>> held;
  // Work for the next Discord_RunCallbacks, both callbacks and holder releases, in the order it
  // was queued.
  std::deque<std::function<void()>> pending;

  Discord_Client_OnStatusChanged status_cb = nullptr;
  Holder status_holder;
  Discord_Client_UserUpdatedCallback user_cb = nullptr;
  Holder user_holder;
  Discord_Client_RelationshipGroupsUpdatedCallback groups_cb = nullptr;
  Holder groups_holder;
  Discord_Client_RelationshipCreatedCallback created_cb = nullptr;
  Holder created_holder;
  Discord_Client_RelationshipDeletedCallback deleted_cb = nullptr;
  Holder deleted_holder;
  Discord_Client_TokenExpirationCallback expiry_cb = nullptr;
  Holder expiry_holder;
};

// Allocated once and never deleted, so it outlives static destructors and threads that still run
// at process exit.
State& state() {
  static State* s = new State;
  return *s;
}

// The held read of a result's success, armed by hold_next_result_read.
struct ResultReadHold {
  // Separate from the state mutex, so a held read does not block the queue or the call log.
  std::mutex mutex;
  bool armed = false;
  std::promise<void> started;
  std::promise<void> release;
  // Shared so that the waiting reader can take its own copy and wait on it without the mutex.
  std::shared_future<void> released;
};

ResultReadHold& result_read_hold() {
  static ResultReadHold* hold = new ResultReadHold;
  return *hold;
}

// Blocks the calling thread if a hold is armed. The hold is disarmed before the wait, so it
// catches a single read and later reads pass straight through.
void wait_if_held() {
  auto& hold = result_read_hold();
  std::shared_future<void> released;
  {
    std::lock_guard lock(hold.mutex);
    if (!hold.armed) return;
    hold.armed = false;
    // Tells the test that the read has begun, which makes the future from hold_next_result_read
    // ready.
    hold.started.set_value();
    released = hold.released;
  }
  // Waits with the mutex released, since release_result_read needs that same mutex to let this
  // thread go on.
  released.wait();
}

// Adds a line to the call log and wakes wait_for_calls. Operations that are held call this after
// hold(), so a test that sees the line can complete the operation at once.
void record(std::string line) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.calls.push_back(std::move(line));
  }
  s.changed.notify_all();
}

void enqueue(std::function<void()> fn) {
  std::lock_guard lock(state().mutex);
  state().pending.push_back(std::move(fn));
}

// Releases a holder in a later Discord_RunCallbacks, as the library does.
void release(Holder holder) {
  // Nothing is queued for a null `free`, so such a holder does not show up in pending_callbacks().
  if (holder.free == nullptr) return;
  enqueue([holder] { holder.free(holder.data); });
}

// Appends from a thread of the fake's own.
void from_own_thread(std::function<void()> fn) {
  // Joining makes the work queued by the time this returns, so a test can call
  // Discord_RunCallbacks straight afterwards. It also keeps the reference to `fn` valid for the
  // thread's whole life.
  std::thread([&fn] { enqueue(std::move(fn)); }).join();
}

// Copies the text into a buffer that the receiver must give to Discord_Free. An empty text still
// gets a buffer of its own, which counts in live_allocations() until it is freed.
Discord_String new_text(std::string_view text) {
  Discord_String out{static_cast<std::uint8_t*>(Discord_Alloc(text.size())), text.size()};
  if (!text.empty()) std::memcpy(out.ptr, text.data(), text.size());
  return out;
}

std::string text_of(Discord_String text) {
  // Copies the text and leaves the caller's buffer alone. The size check avoids building a string
  // from a null pointer when the text is empty.
  return text.size == 0 ? std::string() : std::string(reinterpret_cast<char*>(text.ptr), text.size);
}

// The handle passes to the receiver, which must call Discord_ClientResult_Drop on it or it stays
// in live_handles().
Discord_ClientResult new_result(const Result& value) {
  auto* result = new FakeResult;
  result->value = value;
  return Discord_ClientResult{result};
}

const Result& result_of(Discord_ClientResult* self) {
  return static_cast<FakeResult*>(self->opaque)->value;
}

// The caller must hold the state mutex for as long as it uses the pointer, which points into the
// vector that set_users replaces.
const User* find_user(std::uint64_t id) {
  for (const auto& user : state().users)
    if (user.id == id) return &user;
  return nullptr;
}

// Returns a copy, so the text can be used after the lock is gone. An id that is not among the
// scripted users gives a default User with empty texts and status 0.
User user_of(Discord_UserHandle* self) {
  std::lock_guard lock(state().mutex);
  const User* user = find_user(static_cast<FakeUser*>(self->opaque)->id);
  return user ? *user : User{};
}

void hold(const std::string& kind, Holder holder, Completion completion) {
  std::lock_guard lock(state().mutex);
  state().held[kind].emplace_back(std::move(completion), holder);
}

// Answers the oldest held operation of a kind. What `a`, `b` and `id` carry depends on the kind:
// code and redirect URI for "authorize", the two tokens for "token", a message id for "send".
bool complete(const std::string& kind, const Result& result, std::string a, std::string b,
              std::uint64_t id) {
  Completion completion;
  {
    std::lock_guard lock(state().mutex);
    auto& queue = state().held[kind];
    if (queue.empty()) return false;
    // Taken out of the queue under the lock but run after it is released, because the completion
    // calls enqueue, which locks the same mutex.
    completion = std::move(queue.front().first);
    queue.pop_front();
  }
  // The library answers from its own thread; the answer reaches the caller through the queue.
  std::thread([&] { completion(result, std::move(a), std::move(b), id); }).join();
  return true;
}

// A queued result callback: the receiver owns the result, then the holder goes.
template <typename Fn>
void post_result(Fn callback, Holder holder, const Result& result) {
  Discord_ClientResult handle = new_result(result);
  // The receiver drops the result through this pointer, which is valid only during the call as
  // `handle` is a local. The holder's release is queued after it, so the context outlives its
  // callback.
  callback(&handle, holder.data);
  release(holder);
}

// The old context is freed in a later Discord_RunCallbacks, not here, so a callback may register
// its own replacement while it is still using that context.
void replace(Holder& slot, Discord_FreeFn free, void* data) {
  release(slot);
  slot = Holder{free, data};
}

// Shared by the code exchange and the refresh. The outer lambda runs on the completing thread and
// only queues; the inner one runs in Discord_RunCallbacks and creates the handle and the texts
// there, so an answer that is never run leaks none.
void hold_token(Discord_Client_TokenExchangeCallback cb, Holder holder) {
  hold("token", holder,
       [cb, holder](const Result& result, std::string access, std::string refresh, std::uint64_t) {
         // Captures by value because `result`, `access` and `refresh` are gone by the time the
         // queue runs.
         enqueue([=] {
           Discord_ClientResult handle = new_result(result);
           cb(&handle, new_text(access), new_text(refresh), Discord_AuthorizationTokenType_Bearer,
              604800, new_text("openid sdk.social_layer"), holder.data);
           release(holder);
         });
       });
}
// For operations that answer with a result alone; the texts and id given to complete() are
// ignored.
template <typename Cb>
void hold_result(const std::string& kind, Cb cb, Holder holder) {
  hold(kind, holder, [cb, holder](const Result& result, std::string, std::string, std::uint64_t) {
    enqueue([=] { post_result(cb, holder, result); });
  });
}

}  // namespace

// Fields without a parameter keep their defaults: failure(1, 401, "x") has code 0, retryable false
// and retry_after 0. A test that needs other values sets them on the returned Result.
Result failure(std::int32_t type, std::int32_t status, std::string error) {
  Result result;
  result.successful = false;
  result.type = type;
  result.status = status;
  result.error = std::move(error);
  return result;
}

// Leaves the registered client callbacks and their holders in place; Discord_Client_Drop is what
// clears those.
void reset() {
  auto& s = state();
  std::vector<Holder> unanswered;
  {
    // The holders are only collected under this lock, since release() takes it again through
    // enqueue.
    std::lock_guard lock(s.mutex);
    for (auto& [kind, queue] : s.held)
      for (auto& held : queue) unanswered.push_back(held.second);
    s.held.clear();
  }
  // What the library still owes goes the way the library's teardown sends it: holders
  // released, queued callbacks run (they find their receivers gone).
  for (const auto& holder : unanswered) release(holder);
  // Repeated because running the queue can add to it: an answer run in the first pass queues its
  // holder's release, which the second pass runs. The log is cleared afterwards, so calls made by
  // these callbacks do not remain in it.
  for (int pass = 0; pass < 4; ++pass) Discord_RunCallbacks();
  std::lock_guard lock(s.mutex);
  s.calls.clear();
  s.users.clear();
  s.current_user.reset();
  s.relationships.clear();
  s.pending.clear();
}

// Fresh promises are made on each call because a promise can be fulfilled only once.
std::shared_future<void> hold_next_result_read() {
  auto& hold = result_read_hold();
  std::lock_guard lock(hold.mutex);
  hold.armed = true;
  hold.started = std::promise<void>();
  hold.release = std::promise<void>();
  hold.released = hold.release.get_future().share();
  return hold.started.get_future().share();
}

// Call it once per hold: a second set_value on the same promise throws std::future_error. It may
// come before the read does, in which case that read does not block.
void release_result_read() {
  auto& hold = result_read_hold();
  std::lock_guard lock(hold.mutex);
  hold.release.set_value();
}

void set_users(std::vector<User> users) {
  std::lock_guard lock(state().mutex);
  state().users = std::move(users);
}
void set_current_user(std::optional<std::uint64_t> id) {
  std::lock_guard lock(state().mutex);
  state().current_user = id;
}
void set_relationships(std::vector<Relationship> relationships) {
  std::lock_guard lock(state().mutex);
  state().relationships = std::move(relationships);
}

// The callback and its context are looked up when the queue runs, not when the event is fired. An
// event queued before Discord_Client_Drop therefore finds a null callback and does nothing,
// instead of using a freed context.
void fire_status(std::int32_t status, std::int32_t error, std::int32_t detail) {
  from_own_thread([=] {
    auto& s = state();
    if (s.status_cb)
      s.status_cb(static_cast<Discord_Client_Status>(status),
                  static_cast<Discord_Client_Error>(error), detail, s.status_holder.data);
  });
}
void fire_user_updated(std::uint64_t user_id) {
  from_own_thread([=] {
    if (state().user_cb) state().user_cb(user_id, state().user_holder.data);
  });
}
// The callback's bool argument is fixed at true.
void fire_relationship_created(std::uint64_t user_id) {
  from_own_thread([=] {
    if (state().created_cb) state().created_cb(user_id, true, state().created_holder.data);
  });
}
void fire_token_expiring() {
  from_own_thread([] {
    if (state().expiry_cb) state().expiry_cb(state().expiry_holder.data);
  });
}

std::vector<std::string> calls() {
  std::lock_guard lock(state().mutex);
  return state().calls;
}

// Counts from the start of the log each time, so calls made before the wait count as well: to wait
// for a second "Connect", pass 2. The match is on the prefix alone, so "SendUserMessage 4" also
// matches a message to recipient 42. Returns false when the time runs out first.
bool wait_for_calls(std::string_view prefix, std::size_t count, std::chrono::milliseconds timeout) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  return s.changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& call : s.calls)
      if (std::string_view(call).substr(0, prefix.size()) == prefix) ++seen;
    return seen >= count;
  });
}

bool complete_authorize(const Result& result, std::string code, std::string redirect_uri) {
  return complete("authorize", result, std::move(code), std::move(redirect_uri), 0);
}
bool complete_token(const Result& result, std::string access_token, std::string refresh_token) {
  return complete("token", result, std::move(access_token), std::move(refresh_token), 0);
}
bool complete_update(const Result& result) { return complete("update", result, {}, {}, 0); }
bool complete_revoke(const Result& result) { return complete("revoke", result, {}, {}, 0); }
bool complete_send(const Result& result, std::uint64_t message_id) {
  return complete("send", result, {}, {}, message_id);
}

// Counts queue entries, not operations: an operation still held adds nothing here, and an answered
// one adds one entry for its callback and later one for its release.
std::size_t pending_callbacks() {
  std::lock_guard lock(state().mutex);
  return state().pending.size();
}

// Answers that are queued but not yet run hold no result handle, so they do not show in this
// count.
int live_handles() { return live_handles_.load(); }
int live_allocations() { return live_allocations_.load(); }

}  // namespace velmora_fake

using namespace velmora_fake;

extern "C" {

// Buffers carry their size in front so that Discord_Free can zero-fill them.
void* Discord_Alloc(uint64_t size) noexcept {
  auto* block = static_cast<std::uint8_t*>(std::malloc(size + 16));
  std::memcpy(block, &size, sizeof size);
  ++live_allocations_;
  return block + 16;
}
// Accepts only null or a pointer from Discord_Alloc, because it reads the size from 16 bytes
// before the address.
void Discord_Free(void* ptr) noexcept {
  if (ptr == nullptr) return;
  auto* block = static_cast<std::uint8_t*>(ptr) - 16;
  uint64_t size = 0;
  std::memcpy(&size, block, sizeof size);
  std::memset(ptr, 0, size);
  std::free(block);
  --live_allocations_;
}

void Discord_RunCallbacks(void) noexcept {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(state().mutex);
    // Takes the whole queue and runs it unlocked, so callbacks may call back into the library.
    // What they queue lands in the new `pending` and waits for the next call, which keeps a
    // callback that requeues itself from looping here.
    batch.swap(state().pending);
  }
  for (auto& fn : batch) fn();
}

// Clearing the pointer makes a second drop of the same struct do nothing, since deleting null has
// no effect. The other Drop functions for handles work the same way.
void Discord_ClientResult_Drop(Discord_ClientResult* self) noexcept {
  delete static_cast<FakeResult*>(self->opaque);
  self->opaque = nullptr;
}
bool Discord_ClientResult_Successful(Discord_ClientResult* self) noexcept {
  // This is the one accessor that can block; the other result reads return at once even while a
  // hold is armed.
  velmora_fake::wait_if_held();
  return result_of(self).successful;
}
Discord_ErrorType Discord_ClientResult_Type(Discord_ClientResult* self) noexcept {
  return result_of(self).type;
}
int32_t Discord_ClientResult_ErrorCode(Discord_ClientResult* self) noexcept {
  return result_of(self).code;
}
int32_t Discord_ClientResult_Status(Discord_ClientResult* self) noexcept {
  return result_of(self).status;
}
bool Discord_ClientResult_Retryable(Discord_ClientResult* self) noexcept {
  return result_of(self).retryable;
}
float Discord_ClientResult_RetryAfter(Discord_ClientResult* self) noexcept {
  return result_of(self).retry_after;
}
void Discord_ClientResult_Error(Discord_ClientResult* self, Discord_String* out) noexcept {
  *out = new_text(result_of(self).error);
}

void Discord_UserHandle_Drop(Discord_UserHandle* self) noexcept {
  delete static_cast<FakeUser*>(self->opaque);
  self->opaque = nullptr;
}
uint64_t Discord_UserHandle_Id(Discord_UserHandle* self) noexcept {
  return static_cast<FakeUser*>(self->opaque)->id;
}
Discord_StatusType Discord_UserHandle_Status(Discord_UserHandle* self) noexcept {
  return user_of(self).status;
}
void Discord_UserHandle_Username(Discord_UserHandle* self, Discord_String* out) noexcept {
  *out = new_text(user_of(self).username);
}
void Discord_UserHandle_DisplayName(Discord_UserHandle* self, Discord_String* out) noexcept {
  *out = new_text(user_of(self).display_name);
}
// The requested types are appended so that a test can see which ones were asked for: "a" with
// types 0 and 1 becomes "a?animated=0&static=1". An empty URL stays empty, so a user without an
// avatar remains recognisable.
void Discord_UserHandle_AvatarUrl(Discord_UserHandle* self, Discord_UserHandle_AvatarType animated,
                                  Discord_UserHandle_AvatarType still,
                                  Discord_String* out) noexcept {
  std::string url = user_of(self).avatar_url;
  if (!url.empty())
    url += "?animated=" + std::to_string(animated) + "&static=" + std::to_string(still);
  *out = new_text(url);
}

void Discord_RelationshipHandle_Drop(Discord_RelationshipHandle* self) noexcept {
  delete static_cast<FakeRelationship*>(self->opaque);
  self->opaque = nullptr;
}
Discord_RelationshipType Discord_RelationshipHandle_DiscordRelationshipType(
    Discord_RelationshipHandle* self) noexcept {
  return static_cast<FakeRelationship*>(self->opaque)->value.discord_type;
}
Discord_RelationshipType Discord_RelationshipHandle_GameRelationshipType(
    Discord_RelationshipHandle* self) noexcept {
  return static_cast<FakeRelationship*>(self->opaque)->value.game_type;
}
// On false `out` is left untouched, so the caller has no handle to drop. A nonzero id gives a
// handle even if no such user is scripted; its texts then read as empty.
bool Discord_RelationshipHandle_User(Discord_RelationshipHandle* self,
                                     Discord_UserHandle* out) noexcept {
  const std::uint64_t id = static_cast<FakeRelationship*>(self->opaque)->value.user_id;
  if (id == 0) return false;
  auto* user = new FakeUser;
  user->id = id;
  out->opaque = user;
  return true;
}

void Discord_AuthorizationCodeChallenge_Drop(Discord_AuthorizationCodeChallenge* self) noexcept {
  delete static_cast<FakeChallenge*>(self->opaque);
  self->opaque = nullptr;
}
void Discord_AuthorizationCodeVerifier_Drop(Discord_AuthorizationCodeVerifier* self) noexcept {
  delete static_cast<FakeVerifier*>(self->opaque);
  self->opaque = nullptr;
}
// The verifier and its challenge are empty objects that exist to be counted; the text given out
// for a verifier is fixed, so the recorded GetToken line is predictable.
void Discord_AuthorizationCodeVerifier_Challenge(Discord_AuthorizationCodeVerifier*,
                                                 Discord_AuthorizationCodeChallenge* out) noexcept {
  out->opaque = new FakeChallenge;
}
void Discord_AuthorizationCodeVerifier_Verifier(Discord_AuthorizationCodeVerifier*,
                                                Discord_String* out) noexcept {
  *out = new_text("verifier-text");
}

void Discord_AuthorizationArgs_Init(Discord_AuthorizationArgs* self) noexcept {
  self->opaque = new FakeArgs;
}
void Discord_AuthorizationArgs_Drop(Discord_AuthorizationArgs* self) noexcept {
  delete static_cast<FakeArgs*>(self->opaque);
  self->opaque = nullptr;
}
// The copy is independent and counted separately, so both the original and the clone need a Drop.
void Discord_AuthorizationArgs_Clone(Discord_AuthorizationArgs* out,
                                     Discord_AuthorizationArgs const* other) noexcept {
  out->opaque = new FakeArgs(*static_cast<FakeArgs*>(other->opaque));
}
void Discord_AuthorizationArgs_SetClientId(Discord_AuthorizationArgs* self,
                                           uint64_t value) noexcept {
  static_cast<FakeArgs*>(self->opaque)->client_id = value;
}
void Discord_AuthorizationArgs_SetScopes(Discord_AuthorizationArgs* self,
                                         Discord_String value) noexcept {
  static_cast<FakeArgs*>(self->opaque)->scopes = text_of(value);
}
// Keeps only whether a challenge was given, and null clears it. The challenge object stays with
// the caller, who still has to drop it.
void Discord_AuthorizationArgs_SetCodeChallenge(
    Discord_AuthorizationArgs* self, Discord_AuthorizationCodeChallenge* value) noexcept {
  static_cast<FakeArgs*>(self->opaque)->challenge = value != nullptr;
}

void Discord_Client_Init(Discord_Client* self) noexcept { self->opaque = new FakeClient; }
void Discord_Client_Drop(Discord_Client* self) noexcept {
  {
    auto& s = state();
    // The holders are copied out before the slots are cleared, and the callbacks are nulled before
    // the releases are queued, so events already in the queue find no receiver. Held operations
    // are untouched and can still be completed after the drop.
    Holder holders[] = {s.status_holder,  s.user_holder,    s.groups_holder,
                        s.created_holder, s.deleted_holder, s.expiry_holder};
    s.status_cb = nullptr;
    s.user_cb = nullptr;
    s.groups_cb = nullptr;
    s.created_cb = nullptr;
    s.deleted_cb = nullptr;
    s.expiry_cb = nullptr;
    s.status_holder = s.user_holder = s.groups_holder = s.created_holder = s.deleted_holder =
        s.expiry_holder = Holder{};
    for (const auto& holder : holders) release(holder);
  }
  delete static_cast<FakeClient*>(self->opaque);
  self->opaque = nullptr;
  record("Drop");
}
void Discord_Client_SetApplicationId(Discord_Client*, uint64_t id) noexcept {
  record("SetApplicationId " + std::to_string(id));
}
void Discord_Client_SetStatusChangedCallback(Discord_Client*, Discord_Client_OnStatusChanged cb,
                                             Discord_FreeFn free, void* data) noexcept {
  // There is one slot per kind of callback: registering again replaces the callback and queues the
  // release of the previous context. The setters below follow the same pattern.
  state().status_cb = cb;
  replace(state().status_holder, free, data);
}
void Discord_Client_SetRelationshipCreatedCallback(Discord_Client*,
                                                   Discord_Client_RelationshipCreatedCallback cb,
                                                   Discord_FreeFn free, void* data) noexcept {
  state().created_cb = cb;
  replace(state().created_holder, free, data);
}
void Discord_Client_SetRelationshipDeletedCallback(Discord_Client*,
                                                   Discord_Client_RelationshipDeletedCallback cb,
                                                   Discord_FreeFn free, void* data) noexcept {
  state().deleted_cb = cb;
  replace(state().deleted_holder, free, data);
}
void Discord_Client_SetRelationshipGroupsUpdatedCallback(
    Discord_Client*, Discord_Client_RelationshipGroupsUpdatedCallback cb, Discord_FreeFn free,
    void* data) noexcept {
  state().groups_cb = cb;
  replace(state().groups_holder, free, data);
}
void Discord_Client_SetUserUpdatedCallback(Discord_Client*, Discord_Client_UserUpdatedCallback cb,
                                           Discord_FreeFn free, void* data) noexcept {
  state().user_cb = cb;
  replace(state().user_holder, free, data);
}
void Discord_Client_SetTokenExpirationCallback(Discord_Client*,
                                               Discord_Client_TokenExpirationCallback cb,
                                               Discord_FreeFn free, void* data) noexcept {
  state().expiry_cb = cb;
  replace(state().expiry_holder, free, data);
}
void Discord_Client_GetDefaultCommunicationScopes(Discord_String* out) noexcept {
  *out = new_text("openid sdk.social_layer");
}
void Discord_Client_CreateAuthorizationCodeVerifier(
    Discord_Client*, Discord_AuthorizationCodeVerifier* out) noexcept {
  out->opaque = new FakeVerifier;
}
void Discord_Client_Authorize(Discord_Client*, Discord_AuthorizationArgs* args,
                              Discord_Client_AuthorizationCallback cb, Discord_FreeFn free,
                              void* data) noexcept {
  const auto* a = static_cast<FakeArgs*>(args->opaque);
  const Holder holder{free, data};
  hold("authorize", holder,
       [cb, holder](const Result& result, std::string code, std::string uri, std::uint64_t) {
         enqueue([=] {
           Discord_ClientResult handle = new_result(result);
           cb(&handle, new_text(code), new_text(uri), holder.data);
           release(holder);
         });
       });
  // Logged only once the operation is held, so wait_for_calls followed by complete_authorize
  // cannot find the queue empty. Client 42 with scopes "openid" and a challenge gives "Authorize
  // client=42 scopes=openid challenge".
  record("Authorize client=" + std::to_string(a->client_id) + " scopes=" + a->scopes +
         (a->challenge ? " challenge" : ""));
}

// Ends the oldest held authorization the way the library does: aborted, no code.
void Discord_Client_AbortAuthorize(Discord_Client*) noexcept {
  // Logged first, then answered. With no authorization held, complete_authorize returns false and
  // the call leaves just its log line.
  record("AbortAuthorize");
  (void)complete_authorize(failure(7, 0, "authorize aborted"), "", "http://127.0.0.1/callback");
}

void Discord_Client_GetToken(Discord_Client*, uint64_t application_id, Discord_String code,
                             Discord_String verifier, Discord_String redirect,
                             Discord_Client_TokenExchangeCallback cb, Discord_FreeFn free,
                             void* data) noexcept {
  hold_token(cb, Holder{free, data});
  // The texts are copied into the line and their buffers are not freed here. Application 42 with
  // code "c" starts the line with "GetToken 42 code=c".
  record("GetToken " + std::to_string(application_id) + " code=" + text_of(code) +
         " verifier=" + text_of(verifier) + " redirect=" + text_of(redirect));
}
void Discord_Client_RefreshToken(Discord_Client*, uint64_t application_id, Discord_String token,
                                 Discord_Client_TokenExchangeCallback cb, Discord_FreeFn free,
                                 void* data) noexcept {
  hold_token(cb, Holder{free, data});
  record("RefreshToken " + std::to_string(application_id) + " " + text_of(token));
}
void Discord_Client_RevokeToken(Discord_Client*, uint64_t application_id, Discord_String token,
                                Discord_Client_RevokeTokenCallback cb, Discord_FreeFn free,
                                void* data) noexcept {
  hold_result("revoke", cb, Holder{free, data});
  record("RevokeToken " + std::to_string(application_id) + " " + text_of(token));
}
void Discord_Client_UpdateToken(Discord_Client*, Discord_AuthorizationTokenType type,
                                Discord_String token, Discord_Client_UpdateTokenCallback cb,
                                Discord_FreeFn free, void* data) noexcept {
  hold_result("update", cb, Holder{free, data});
  // The type is written as its numeric enum value, so tests match on the number.
  record("UpdateToken " + std::to_string(type) + " " + text_of(token));
}
void Discord_Client_Connect(Discord_Client*) noexcept { record("Connect"); }
void Discord_Client_Disconnect(Discord_Client*) noexcept { record("Disconnect"); }
bool Discord_Client_GetCurrentUserV2(Discord_Client*, Discord_UserHandle* out) noexcept {
  std::lock_guard lock(state().mutex);
  // Without a current user `out` is not written. This call leaves no line in the log, so
  // wait_for_calls cannot wait on it.
  if (!state().current_user) return false;
  auto* user = new FakeUser;
  user->id = *state().current_user;
  out->opaque = user;
  return true;
}
void Discord_Client_GetRelationships(Discord_Client*,
                                     Discord_RelationshipHandleSpan* out) noexcept {
  {
    std::lock_guard lock(state().mutex);
    const auto& list = state().relationships;
    out->size = list.size();
    // The array is one buffer and each element a handle of its own, so the caller has to drop the
    // handles and also free the array. An empty list still gets a buffer to free.
    out->ptr = static_cast<Discord_RelationshipHandle*>(
        Discord_Alloc(list.size() * sizeof(Discord_RelationshipHandle)));
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto* relationship = new FakeRelationship;
      relationship->value = list[i];
      out->ptr[i].opaque = relationship;
    }
  }
  // Outside the block above because record() locks the state mutex again.
  record("GetRelationships");
}
void Discord_Client_SendUserMessage(Discord_Client*, uint64_t recipient, Discord_String content,
                                    Discord_Client_SendUserMessageCallback cb, Discord_FreeFn free,
                                    void* data) noexcept {
  const Holder holder{free, data};
  hold("send", holder,
       [cb, holder](const Result& result, std::string, std::string, std::uint64_t id) {
         // The message id comes from complete_send and is passed on even when the result is a
         // failure.
         enqueue([=] {
           Discord_ClientResult handle = new_result(result);
           cb(&handle, id, holder.data);
           release(holder);
         });
       });
  record("SendUserMessage " + std::to_string(recipient) + " " + text_of(content));
}
void Discord_Client_OpenMessageInDiscord(Discord_Client*, uint64_t message_id,
                                         Discord_Client_ProvisionalUserMergeRequiredCallback,
                                         Discord_FreeFn merge_free, void* merge_data,
                                         Discord_Client_OpenMessageInDiscordCallback cb,
                                         Discord_FreeFn free, void* data) noexcept {
  record("OpenMessageInDiscord " + std::to_string(message_id));
  // The merge callback is never called, but its context is still released so that the caller does
  // not leak it.
  release(Holder{merge_free, merge_data});
  // Not held for the test: the failure is queued straight away and arrives in the next
  // Discord_RunCallbacks, with the release of this callback's context in the run after that.
  enqueue([=] {
    post_result(cb, Holder{free, data}, failure(6, 0, "RPC manager not initialized"));
  });
}
void Discord_Client_OpenConnectedGamesSettingsInDiscord(
    Discord_Client*, Discord_Client_OpenConnectedGamesSettingsInDiscordCallback cb,
    Discord_FreeFn free, void* data) noexcept {
  record("OpenConnectedGamesSettingsInDiscord");
  // Also answers by itself, but with a default Result, which means success with status 200.
  enqueue([=] { post_result(cb, Holder{free, data}, Result{}); });
}

}  // extern "C"
