// The flat functions of the native bridge: one library client, one worker thread that runs
// every library call and callback after creation, and synchronous getters over cached texts.
// No exception leaves any of these functions.
#include "bridge/parvela_discord_bridge.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <new>
#include <thread>

#include "bridge/bridge_cache.h"
#include "bridge/bridge_core.h"
#include "bridge/bridge_object.h"
#include "bridge/bridge_session.h"

using bridge::BridgeCore;

namespace {

// Fixed text, the same for each live bridge; the null-bridge text below differs in both fields, so
// a caller can tell the two apart by either one.
constexpr std::string_view kBuildInfo = R"({"mode":"real","sdkVersion":"provided"})";
constexpr std::string_view kNoBuildInfo = R"({"mode":"error","sdkVersion":null})";
constexpr std::string_view kCapabilities =
    R"({"friendsList":true,"directTextMessages":true,"directAttachments":false,"messageHistory":false,"presence":true})";
constexpr std::string_view kNoCapabilities =
    R"({"friendsList":false,"directTextMessages":false,"directAttachments":false,"messageHistory":false,"presence":false})";
// Counted in bytes by strlen, not in characters: 2,000 four-byte emoji make exactly 8,000 bytes
// and pass, 2,001 make 8,004 and are refused.
constexpr std::size_t kMaxMessageBytes = 8000;

// The nothrow allocation lets this stay noexcept: a failed one gives {nullptr, 0}. An empty text
// still gets a one-byte buffer holding the zero, so a null pointer means failed allocation and not
// "no text".
BridgeString copy_out(std::string_view text) noexcept {
  auto* data = new (std::nothrow) std::uint8_t[text.size() + 1];
  if (data == nullptr) return {nullptr, 0};
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  data[text.size()] = 0;
  return {data, text.size()};
}

// Copies while the lock is held, because the worker may replace the text as soon as it is
// released. Locking a std::mutex can throw, which ends here as the same {nullptr, 0} that a failed
// allocation gives.
BridgeString copy_locked(std::mutex& mutex, const std::string& text) noexcept {
  try {
    std::lock_guard lock(mutex);
    return copy_out(text);
  } catch (...) {
    return {nullptr, 0};
  }
}

// Registers the six library callbacks; each holds only a weak reference to the core.
void configure_real_client(const std::shared_ptr<BridgeCore>& core) {
  using velmorapp::Client;
  // The core owns the client and the client keeps these callbacks, so a strong reference in them
  // would be a cycle that keeps the core alive for good.
  std::weak_ptr<BridgeCore> weak = core;
  // Gives a strong reference for the length of one callback, or null once the core is gone or
  // destroy has cleared the enabled flag; a callback that comes that late does nothing.
  auto live = [](const std::weak_ptr<BridgeCore>& weak) -> std::shared_ptr<BridgeCore> {
    auto core = weak.lock();
    if (!core || !core->enabled.load()) return nullptr;
    return core;
  };
  Client& client = *core->client;
  client.SetStatusChangedCallback(
      [weak, live](Client::Status status, Client::Error error, std::int32_t detail) {
        if (auto core = live(weak)) bridge::on_status_changed(*core, status, error, detail);
      });
  client.SetRelationshipGroupsUpdatedCallback([weak, live](std::uint64_t) {
    if (auto core = live(weak)) bridge::refresh_cache_in_batch(*core);
  });
  client.SetRelationshipCreatedCallback([weak, live](std::uint64_t, bool) {
    if (auto core = live(weak)) bridge::refresh_cache_in_batch(*core);
  });
  client.SetRelationshipDeletedCallback([weak, live](std::uint64_t, bool) {
    if (auto core = live(weak)) bridge::refresh_cache_in_batch(*core);
  });
  client.SetUserUpdatedCallback([weak, live](std::uint64_t user_id) {
    if (auto core = live(weak)) bridge::on_user_updated(*core, user_id);
  });
  // Hands over the shared pointer and not a plain reference like the others, because the refresh
  // this may start finishes in a later callback that needs the core.
  client.SetTokenExpirationCallback([weak, live] {
    if (auto core = live(weak)) bridge::on_token_expiring(core);
  });
}

}  // namespace

void report_bridge_exception(const char* where) noexcept {
  std::fprintf(stderr, "parvela_discord_bridge: %s failed with an exception\n", where);
}

// One round takes the whole queue, runs it, then runs the library's callbacks and follows a
// waiting token refresh. Tasks come first, so a library call made by a task can have its callback
// run in the same round.
void ParvelaDiscordBridge::run_worker() noexcept {
  while (running.load()) {
    std::deque<Task> tasks;
    {
      std::unique_lock lock(queue_mutex);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
      // Waits 10 ms at the longest, even with an empty queue, because library callbacks arrive
      // without waking this thread and have to be polled for.
      wake.wait_until(lock, deadline, [this] { return !queue.empty() || !running.load(); });
      // Takes the tasks out so that they run without the queue lock; posting from another thread
      // then does not wait for a slow task.
      tasks.swap(queue);
    }
    for (auto& task : tasks) {
      // Checked before each task, so destroy drops the rest of a batch already taken from the
      // queue and waits for the running task alone.
      if (!core->enabled.load()) break;
      // Caught per task: one that throws is reported and the tasks behind it still run.
      try {
        task();
      } catch (...) {
        report_bridge_exception("a bridge task");
      }
    }
    if (core->enabled.load()) {
      bridge::run_callback_batch(*core);
      bridge::follow_live_refresh(core);
    }
  }
}

extern "C" {

ParvelaDiscordBridge* parvela_discord_bridge_create(std::uint64_t application_id,
                                                    BridgeEventCallback callback, void* context) {
  try {
    auto core = std::make_shared<BridgeCore>(application_id, callback, context);
    core->client = std::make_shared<velmorapp::Client>();
    core->client->SetApplicationId(application_id);
    // Set up before the worker exists, so the client needs no lock here and no callback can run
    // yet.
    configure_real_client(core);

    auto* bridge = new (std::nothrow) ParvelaDiscordBridge(core);
    if (bridge == nullptr) return nullptr;
    try {
      // The last step that can fail. The worker uses the bridge pointer until destroy has joined
      // it, and a bridge whose thread did not start is deleted here.
      bridge->worker = std::thread([bridge] { bridge->run_worker(); });
    } catch (...) {
      delete bridge;
      return nullptr;
    }
    return bridge;
  } catch (...) {
    report_bridge_exception("create");
    return nullptr;
  }
}

// Must run on a thread other than the worker, so not from inside the event function, since it
// waits for the worker to end. No other call may use the bridge once this returns.
void parvela_discord_bridge_destroy(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return;
  try {
    BridgeCore& core = *bridge->core;
    // Cleared before the join so that the worker skips its remaining tasks and callbacks instead
    // of working through them first.
    core.enabled = false;
    bridge->running = false;
    bridge->wake.notify_all();
    // The client is touched only after this: until the worker has ended it may be in the middle of
    // a library call.
    if (bridge->worker.joinable()) bridge->worker.join();
    if (core.client) {
      core.client->Disconnect();
      core.client.reset();
      // The dropped client hands its callbacks' holders back through the callback queue; with
      // the worker gone nothing else would run it, and they would never be freed. A holder that
      // a still-queued callback carried is handed back only once that entry has run, so the
      // queue is run twice. Every bridge callback among them finds the bridge disabled.
      Discord_RunCallbacks();
      Discord_RunCallbacks();
    }
    bridge::wipe_held_tokens(core);
    bridge::clear_texts(core);
  } catch (...) {
    report_bridge_exception("destroy");
  }
  delete bridge;
}

bool parvela_discord_bridge_is_available(ParvelaDiscordBridge* bridge) { return bridge != nullptr; }

int32_t parvela_discord_bridge_state(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return PARVELA_DISCORD_BRIDGE_STATE_ERROR;
  try {
    std::lock_guard lock(bridge->core->cache_mutex);
    return static_cast<int32_t>(bridge->core->state);
  } catch (...) {
    return PARVELA_DISCORD_BRIDGE_STATE_ERROR;
  }
}

BridgeString parvela_discord_bridge_build_info(ParvelaDiscordBridge* bridge) {
  return copy_out(bridge == nullptr ? kNoBuildInfo : kBuildInfo);
}

BridgeString parvela_discord_bridge_capabilities(ParvelaDiscordBridge* bridge) {
  return copy_out(bridge == nullptr ? kNoCapabilities : kCapabilities);
}

BridgeString parvela_discord_bridge_current_user(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return copy_out("null");
  return copy_locked(bridge->core->cache_mutex, bridge->core->current_user_json);
}

BridgeString parvela_discord_bridge_friends(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return copy_out("[]");
  return copy_locked(bridge->core->cache_mutex, bridge->core->friends_json);
}

BridgeString parvela_discord_bridge_refresh_token(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return copy_out("");
  return copy_locked(bridge->core->token_mutex, bridge->core->refresh_token);
}

void parvela_discord_bridge_free_string(BridgeString value) {
  if (value.data == nullptr) return;
  // The text may be a refresh token.
  OPENSSL_cleanse(value.data, value.len);
  delete[] value.data;
}

bool parvela_discord_bridge_authorize(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr || bridge->core->application_id == 0) return false;
  try {
    // Begun here and not in the task, so work already under way is out of date from the moment of
    // this call, even if the worker is busy.
    const std::uint64_t generation = bridge::begin_generation(*bridge->core);
    return bridge->post(
        [core = bridge->core, generation] { bridge::run_sign_in(core, generation); });
  } catch (...) {
    report_bridge_exception("authorize");
    return false;
  }
}

bool parvela_discord_bridge_resume(ParvelaDiscordBridge* bridge, const char* refresh_token) {
  if (bridge == nullptr || refresh_token == nullptr || *refresh_token == '\0' ||
      bridge->core->application_id == 0)
    return false;
  try {
    // Copied because the caller's text need only last for this call. It is held by pointer because
    // a lambda's captured copies are const when it runs, and run_resume has to wipe the text in
    // place.
    auto token = std::make_shared<bridge::SecretText>(refresh_token);
    const std::uint64_t generation = bridge::begin_generation(*bridge->core);
    return bridge->post([core = bridge->core, generation, token] {
      bridge::run_resume(core, generation, token->value());
    });
  } catch (...) {
    report_bridge_exception("resume");
    return false;
  }
}

bool parvela_discord_bridge_disconnect(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return false;
  try {
    BridgeCore& core = *bridge->core;
    bridge::clear_texts(core);
    // The held tokens go now, not when the task runs: the application deletes its saved session
    // right after this call and must not read the old refresh token back in between.
    auto access_token = std::make_shared<bridge::SecretText>(std::string());
    {
      std::lock_guard lock(core.token_mutex);
      // Raised in the same locked section that empties the tokens, so a completion sees either
      // both changes or neither. begin_generation takes this lock itself and could not be called
      // here.
      ++core.generation;
      // The one copy kept, for the revocation in the queued task; the refresh token is not copied.
      access_token->value() = core.access_token;
      secrets::wipe(core.access_token);
      secrets::wipe(core.refresh_token);
    }
    return bridge->post([core = bridge->core, access_token] {
      bridge::run_disconnect(core, access_token->value());
    });
  } catch (...) {
    report_bridge_exception("disconnect");
    return false;
  }
}

bool parvela_discord_bridge_refresh_friends(ParvelaDiscordBridge* bridge) {
  if (bridge == nullptr) return false;
  try {
    return bridge->post([core = bridge->core] { bridge::refresh_cache(*core); });
  } catch (...) {
    report_bridge_exception("refresh_friends");
    return false;
  }
}

bool parvela_discord_bridge_send_text(ParvelaDiscordBridge* bridge, const char* recipient_id,
                                      const char* text, const char* request_id) {
  if (bridge == nullptr || recipient_id == nullptr || text == nullptr || request_id == nullptr)
    return false;
  // Arguments are checked before anything is queued, so a false from these checks brings no event;
  // what goes wrong later is reported through the event function.
  const auto recipient = bridge::parse_id(recipient_id);
  if (!recipient) return false;
  const std::size_t length = std::strlen(text);
  if (length == 0 || length > kMaxMessageBytes || *request_id == '\0') return false;
  try {
    // Both texts are copied into the task, as the caller may free its own once this returns.
    return bridge->post([core = bridge->core, recipient = *recipient, message = std::string(text),
                         request = std::string(request_id)] {
      bridge::run_send(core, recipient, message, request);
    });
  } catch (...) {
    report_bridge_exception("send_text");
    return false;
  }
}

}  // extern "C"
