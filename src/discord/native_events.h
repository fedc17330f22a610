#pragma once

#include <cstddef>
#include <cstdint>

#include "discord/callback_context.h"
#include "discord/models/native_message_event.h"

namespace discord::client {

// The "discord://" event each bridge event kind becomes, or null for a kind the application
// does not know.
const char* event_name(std::int32_t kind);

// The application's bridge event function; `context` is the facade's CallbackContext. For every
// known kind it broadcasts the event to every window, the payload being the bridge's text as
// JSON (keys in byte order) or {"invalidPayload":true} when it is not JSON. Besides:
//   1: a state the facade asked the bridge for is reached ("refreshing"/"authorizing" also
//     reset the saved session, so the new token gets written);
//   7 "tokenRejected"/"sessionExpired"/"tokenExchangeFailed": the saved session is deleted
//     from the keychain (no other reason deletes it: a passing failure keeps the session);
//   4, 5, 6: the waiting send is answered, after the event; 6 also moves the rate-limit deadline
//     by its retry-after, clamped to 1 .. 7,200 seconds (the longest the bridge reports). A 5 that
//     says the library stopped waiting for Discord's answer ends the send as
//     "DISCORD_SEND_TIMEOUT", as the send's own wait does.
// Unknown kinds are dropped; bytes that are not UTF-8 are read as U+FFFD. Never throws: it is
// called from C.
void native_event_callback(void* context, std::int32_t kind, const std::uint8_t* json,
                           std::size_t length) noexcept;

// Removes the pending send of `event.request_id` and answers it as `kind` says. A request that
// no longer waits is ignored.
void complete_pending(CallbackContext& context, const models::NativeMessageEvent& event,
                      std::int32_t kind);

}  // namespace discord::client
