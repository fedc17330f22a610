#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/parvela_discord_bridge.h"

// A scriptable stand-in for the native bridge: the same C symbols, cached texts that tests set,
// and events fired from its own worker thread, as the real bridge fires them. It talks to no chat
// service. Like the real bridge, an accepted authorize, resume or disconnect moves the state to
// "authorizing", "refreshing" or "disconnected" on the worker, reported when it changed; what
// follows is the test's to set. Link it instead of the real bridge.
namespace discord::testing {

// One flat call the application made, with its text arguments.
struct BridgeCall {
  std::string function;  // "authorize", "resume", "disconnect", "send_text", ...
  std::vector<std::string> args;

  friend bool operator==(const BridgeCall&, const BridgeCall&) = default;
};

// An event to deliver: kind and JSON text.
struct BridgeEvent {
  std::int32_t kind = 0;
  std::string json;
};

class FakeBridge {
 public:
  // Where the getters' texts come from.
  enum class Text { build_info, capabilities, current_user, friends, refresh_token };

  // The next parvela_discord_bridge_create fails (returns null) once.
  static void fail_next_create();
  // The bridge made by the latest create, or null once it is destroyed.
  static FakeBridge* latest();

  FakeBridge(std::uint64_t application_id, BridgeEventCallback callback, void* context);
  FakeBridge(const FakeBridge&) = delete;
  FakeBridge& operator=(const FakeBridge&) = delete;
  // Joins the worker; events still queued are dropped.
  ~FakeBridge();

  std::uint64_t application_id() const { return application_id_; }

  void set_state(std::int32_t state);
  void set_text(Text which, std::string text);
  // The posting function named `function` returns false from now on (or true again).
  void refuse(std::string_view function, bool refused = true);
  // Whether disconnect wipes the tokens before it returns (the default) or only later, on the
  // worker, together with the state change.
  void wipe_tokens_on_return(bool on_return);
  // Runs every task queued on the worker so far, then returns.
  void drain();
  // Holds the worker once it has run what is queued so far, until release(): whatever is queued
  // meanwhile waits, as behind a busy bridge worker.
  void hold();
  void release();
  // Answers every accepted send_text from the worker thread; none leaves the send unanswered.
  void answer_sends(std::function<std::optional<BridgeEvent>(const BridgeCall&)> answer);

  // Delivers an event from the worker thread and returns once the event function has returned.
  void fire(std::int32_t kind, std::string json);
  // Queues an event on the worker thread without waiting for it.
  void post(std::int32_t kind, std::string json);

  std::vector<BridgeCall> calls() const;
  // The calls of one function, in order.
  std::vector<BridgeCall> calls(std::string_view function) const;

  // Used by the C functions.
  std::int32_t state() const;
  std::string text(Text which) const;
  bool record(std::string function, std::vector<std::string> args);
  void disconnect_now();

 private:
  void run_worker();
  void enqueue(std::function<void()> task);
  // On the worker: moves to `state` and reports it when it changed, as the real bridge does.
  void enter(std::int32_t state, std::string_view name);
  void deliver(std::int32_t kind, const std::string& json);

  const std::uint64_t application_id_;
  const BridgeEventCallback callback_;
  void* const context_;

  mutable std::mutex mutex_;
  std::int32_t state_ = PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED;
  std::string build_info_ = R"({"mode":"real","sdkVersion":"provided"})";
  std::string capabilities_ =
      R"({"friendsList":true,"directTextMessages":true,"directAttachments":false,)"
      R"("messageHistory":false,"presence":true})";
  std::string current_user_ = "null";
  std::string friends_ = "[]";
  std::string refresh_token_;
  bool wipe_tokens_on_return_ = true;
  std::vector<std::string> refused_;
  std::vector<BridgeCall> calls_;
  std::function<std::optional<BridgeEvent>(const BridgeCall&)> answer_sends_;

  std::mutex queue_mutex_;
  std::condition_variable queue_ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool held_ = false;
  std::thread worker_;
};

}  // namespace discord::testing
