// The state the native bridge shares between its flat functions, its queued tasks and the
// library's callbacks, and the small helpers every part of the bridge uses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/parvela_discord_bridge.h"
#include "bridge/velmorapp.h"

namespace bridge {

enum class BridgeState : std::int32_t {
  Disconnected = 1,
  Authorizing = 2,
  Connected = 3,
  Refreshing = 4,
  RateLimited = 5,
  Error = 6
};

std::string_view state_name(BridgeState state);

// A token copy that is zero-filled when it goes, however it goes (a task dropped unrun
// included).
class SecretText {
 public:
  explicit SecretText(std::string value) : value_(std::move(value)) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { secrets::wipe(value_); }
  std::string& value() { return value_; }

 private:
  std::string value_;
};

struct BridgeCore {
  BridgeCore(std::uint64_t application_id, BridgeEventCallback event_function, void* event_context)
      : application_id(application_id),
        event_function(event_function),
        event_context(event_context) {}
  BridgeCore(const BridgeCore&) = delete;
  BridgeCore& operator=(const BridgeCore&) = delete;

  const std::uint64_t application_id;
  const BridgeEventCallback event_function;
  void* const event_context;
  // Cleared first by destroy: tasks and callbacks still pending afterwards do nothing.
  std::atomic<bool> enabled{true};

  std::mutex cache_mutex;
  BridgeState state = BridgeState::Disconnected;
  std::string current_user_json = "null";
  std::string friends_json = "[]";
  // Whether the texts have been rebuilt during the batch of library callbacks that the worker is
  // running. The library makes each change before it queues the callback that reports it, so a
  // rebuild anywhere in a batch already shows everything the batch reports; emptying the texts
  // clears the flag, so the batch's next report rebuilds them again.
  std::atomic<bool> texts_rebuilt_in_batch{false};

  std::shared_ptr<velmorapp::Client> client;

  std::mutex token_mutex;
  std::string access_token;
  std::string refresh_token;

  // The status the library reported last: a token update for the same user leaves the library
  // Ready without a new report, and the bridge then has to know it is connected already.
  std::atomic<std::int32_t> library_status{0};
  // The bridge's clock. Tests that follow a lost session through its grace, or a refresh through
  // its retries, replace it before the library reports anything; only the worker reads it.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  // When the held access token runs out, as its token reply said; empty when it did not say.
  // Worker only.
  std::optional<std::chrono::steady_clock::time_point> access_token_expires_at;
  // The refresh of a live session that the token service failed without refusing the grant: the
  // session goes on with its access token, and the refresh is tried again at `retry_at` until
  // the token runs out. Present from the expiry notice until the refresh succeeds, is refused
  // or gives up. Worker only.
  struct LiveRefresh {
    std::uint64_t generation = 0;
    std::chrono::steady_clock::time_point token_runs_out;
    std::optional<std::chrono::steady_clock::time_point> retry_at;
    int failures = 0;
    std::string last_failure;
  };
  std::optional<LiveRefresh> live_refresh;
  // When the library lost the session the bridge reports as connected, or, once the state says
  // it is being restored, when the library's newest session began; empty while the state is
  // connected with a session, or no session was up. Worker only.
  std::optional<std::chrono::steady_clock::time_point> session_lost_at;
  // Bumped by disconnect, sign-in and resume; sign-in work started under an older value has been
  // overtaken and must neither change the state nor store tokens.
  std::atomic<std::uint64_t> generation{0};

  bool current(std::uint64_t work_generation) const {
    return enabled.load() && generation.load() == work_generation;
  }
};

// Stores the state; reports kind 1 when it changed or a detail is given.
void set_state(BridgeCore& core, BridgeState state, std::string_view detail = {});
// Calls the application's event function while the bridge is enabled.
void deliver(BridgeCore& core, std::int32_t kind, std::string_view json);
// JSON string escaping without the surrounding quotation marks. Every text the bridge writes
// into JSON passes here, and text from the service may hold any bytes: each ill-formed UTF-8
// part becomes one U+FFFD (as Unicode counts the parts), so the result is always valid UTF-8.
std::string json_escape(std::string_view text);
// A non-zero unsigned 64-bit decimal id made of ASCII digits only.
std::optional<std::uint64_t> parse_id(const char* text);
// Zero-fills and empties both held tokens.
void wipe_held_tokens(BridgeCore& core);

}  // namespace bridge
