// The bridge's cached current-user and friends texts, the library callbacks that keep them
// current, and the direct-message task with its answers. Everything here runs
// on the bridge worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/bridge_core.h"

namespace bridge {

// {"id","username","displayName","avatarUrl" (null when empty),"isBot":false}
std::string user_json(const velmorapp::UserHandle& user);
// The presence a friend is shown with, from the library's status number.
std::string_view presence_name(std::int32_t status);
// A wait in seconds, fixed-point with six decimals, whatever the process locale is. It is
// always a JSON number: a wait that is no number or below zero is written as 0, and one longer
// than two hours, an infinite one included (a retry-after too large for a float), as two hours.
inline constexpr double kLongestWaitSeconds = PARVELA_DISCORD_BRIDGE_LONGEST_RETRY_AFTER_SECONDS;
std::string format_seconds(float seconds);

// The answer of a finished send and the event kind it is delivered as (6 for HTTP 429, else 4
// when successful, else 5).
std::string send_answer(std::string_view request_id, std::uint64_t message_id,
                        const velmorapp::ClientResult& result);
std::int32_t send_answer_kind(const velmorapp::ClientResult& result);
std::string not_connected_answer(std::string_view request_id);

// Rebuilds both texts from the library and reports what changed (kind 8, then kind 2). While the
// state is connected, a library between two sessions (no current user) leaves the user text as
// it was.
void refresh_cache(BridgeCore& core);
// What a library callback that reports a change does: refresh_cache, unless the texts were
// rebuilt already in this batch of callbacks. A presence storm then costs one rebuild per batch,
// not two per change.
void refresh_cache_in_batch(BridgeCore& core);
// Runs the library callbacks queued since the last batch (Discord_RunCallbacks) as one batch.
void run_callback_batch(BridgeCore& core);
// Sets the current-user text to "null" and the friends text to "[]", reporting nothing.
void clear_texts(BridgeCore& core);

// How long the library may be without the session the bridge reports as connected before the
// state says it is being restored, and how long a new session must then hold before the state
// says connected again. The library's first reconnect comes a second after a drop and resumes at
// once, so a quick reconnect stays unseen; a service that stays down or refuses every session
// shows within a few seconds, and one that ends every session right after it starts does not
// make the state flip back and forth.
inline constexpr std::chrono::seconds kSessionGrace{5};

// The library's status report. A connection that ends with an error reports the error state; a
// session lost while connected starts the grace of kSessionGrace. Ready makes the state connected
// at once, except after a lost session was shown as being restored: then it starts the grace the
// new session must hold through. Both graces count from the core's session_lost_at, which stays
// set from the loss until the state is connected again.
void on_status_changed(BridgeCore& core, velmorapp::Client::Status status,
                       velmorapp::Client::Error error, std::int32_t detail);
// Once the grace of a lost session has run out, the state becomes "refreshing": sends are refused
// at once and nothing shows the friends' presences as live, until the library has been Ready
// again for a grace and the state returns to "connected" by itself. Run by the worker after each
// batch of callbacks.
void follow_lost_session(BridgeCore& core);
// The library's user-updated report: refresh, then kind 3 for that user.
void on_user_updated(BridgeCore& core, std::uint64_t user_id);

void run_send(const std::shared_ptr<BridgeCore>& core, std::uint64_t recipient_id,
              const std::string& text, const std::string& request_id);

}  // namespace bridge
