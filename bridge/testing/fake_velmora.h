// A small stand-in for libvelmora with the same Discord_ symbols, for the bridge's unit tests:
// it reaches what the real library cannot reach on demand (a refused token, a failed send, a
// user with no avatar). The test scripts it through these functions. Library callbacks are
// appended to the pending-callback queue from a thread of the fake's own and run, like the real
// library's, only inside Discord_RunCallbacks. Operations that answer later (authorization,
// token calls, sends, revocation) are held until the test completes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_fake {

struct Result {
  bool successful = true;
  std::int32_t type = 0;
  std::string error;
  std::int32_t code = 0;
  std::int32_t status = 200;
  bool retryable = false;
  float retry_after = 0;
};

Result failure(std::int32_t type, std::int32_t status, std::string error);

struct User {
  std::uint64_t id = 0;
  std::string username;
  std::string display_name;
  std::string avatar_url;
  std::int32_t status = 0;
};

struct Relationship {
  std::int32_t discord_type = 0;
  std::int32_t game_type = 0;
  std::uint64_t user_id = 0;  // 0: the library gives no user for it
};

// Forgets every script, call, held operation and queued callback.
void reset();

void set_users(std::vector<User> users);
void set_current_user(std::optional<std::uint64_t> id);
void set_relationships(std::vector<Relationship> relationships);

// Queue a client callback from the fake's own thread.
void fire_status(std::int32_t status, std::int32_t error, std::int32_t detail);
void fire_user_updated(std::uint64_t user_id);
void fire_relationship_created(std::uint64_t user_id);
void fire_token_expiring();

// Every library call so far, one line each ("Connect", "RefreshToken <token>", ...).
std::vector<std::string> calls();
// Waits (bounded) until `count` calls start with `prefix`.
bool wait_for_calls(std::string_view prefix, std::size_t count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Complete the oldest held operation of its kind; false when none is held.
bool complete_authorize(const Result& result, std::string code, std::string redirect_uri);
bool complete_token(const Result& result, std::string access_token, std::string refresh_token);
bool complete_update(const Result& result);
bool complete_revoke(const Result& result);
bool complete_send(const Result& result, std::uint64_t message_id);

// The next read of a result's success (Discord_ClientResult_Successful, from any thread) waits
// until release_result_read(); the future is ready once that read has begun.
std::shared_future<void> hold_next_result_read();
void release_result_read();

// Callbacks (holder releases included) queued and not yet run by Discord_RunCallbacks.
std::size_t pending_callbacks();

// Objects and buffers the library handed out and nobody has released yet.
int live_handles();
int live_allocations();

}  // namespace velmora_fake
