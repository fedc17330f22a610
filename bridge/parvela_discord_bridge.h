/*
 * The native bridge between Parvela and libvelmora: one chat client on one worker thread behind
 * flat C functions. Getters copy cached texts and never wait; posting functions queue work for
 * the worker and return at once (true when queued). Everything the posted work does is reported
 * only through the event function given to parvela_discord_bridge_create.
 *
 * Every function accepts a null bridge and then answers at once (state 6, the "error" build
 * information, all-false capabilities, "null", "[]", an empty refresh token, or false).
 */
#ifndef PARVELA_DISCORD_BRIDGE_H
#define PARVELA_DISCORD_BRIDGE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ParvelaDiscordBridge ParvelaDiscordBridge;

/*
 * A text returned by a getter: a fresh byte array of len + 1 bytes, the text followed by a zero
 * byte that len does not count. The caller owns it and releases it with
 * parvela_discord_bridge_free_string. {NULL, 0} when the buffer could not be allocated.
 */
typedef struct BridgeString {
  uint8_t* data;
  size_t len;
} BridgeString;

/* Connection states (BridgeState). */
enum {
  PARVELA_DISCORD_BRIDGE_STATE_DISCONNECTED = 1,
  PARVELA_DISCORD_BRIDGE_STATE_AUTHORIZING = 2,
  PARVELA_DISCORD_BRIDGE_STATE_CONNECTED = 3,
  PARVELA_DISCORD_BRIDGE_STATE_REFRESHING = 4,
  PARVELA_DISCORD_BRIDGE_STATE_RATE_LIMITED = 5,
  PARVELA_DISCORD_BRIDGE_STATE_ERROR = 6
};

/* Event kinds (BridgeEventKind) and the JSON text each carries. */
enum {
  PARVELA_DISCORD_BRIDGE_EVENT_CONNECTION_STATE = 1, /* {"state"[,"detail"]} */
  PARVELA_DISCORD_BRIDGE_EVENT_FRIENDS = 2,          /* {"count"} */
  PARVELA_DISCORD_BRIDGE_EVENT_USER = 3,             /* {"userId"} */
  PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_SENT = 4,     /* message answer */
  PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_FAILED = 5,   /* message answer */
  PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED = 6,     /* message answer, HTTP 429 */
  PARVELA_DISCORD_BRIDGE_EVENT_AUTH_REQUIRED = 7,    /* {"reason"} */
  PARVELA_DISCORD_BRIDGE_EVENT_CURRENT_USER = 8      /* {"updated":true} */
};

/*
 * The longest wait in seconds that a message answer's "retryAfterSeconds" reports; a longer one
 * that Discord asks for is reported as this, so an application that holds sends back for the
 * reported wait holds them exactly as long as the answer says.
 */
#define PARVELA_DISCORD_BRIDGE_LONGEST_RETRY_AFTER_SECONDS 7200

/*
 * The application's event function. Called only on the bridge worker thread with no bridge lock
 * held; `json` points to `len` bytes of UTF-8 JSON that are valid during the call only.
 */
typedef void (*BridgeEventCallback)(void* context, int32_t kind, const uint8_t* json, size_t len);

/* NULL when the bridge or its worker cannot be started. No event is delivered during creation. */
ParvelaDiscordBridge* parvela_discord_bridge_create(uint64_t application_id,
                                                    BridgeEventCallback callback, void* context);
/* Stops and joins the worker (queued work is dropped, no further event), wipes the tokens. */
void parvela_discord_bridge_destroy(ParvelaDiscordBridge* bridge);

bool parvela_discord_bridge_is_available(ParvelaDiscordBridge* bridge);
int32_t parvela_discord_bridge_state(ParvelaDiscordBridge* bridge);
BridgeString parvela_discord_bridge_build_info(ParvelaDiscordBridge* bridge);
BridgeString parvela_discord_bridge_capabilities(ParvelaDiscordBridge* bridge);
BridgeString parvela_discord_bridge_current_user(ParvelaDiscordBridge* bridge);
BridgeString parvela_discord_bridge_friends(ParvelaDiscordBridge* bridge);
/* The held refresh token, or an empty text when none is held. */
BridgeString parvela_discord_bridge_refresh_token(ParvelaDiscordBridge* bridge);
/* Releases a getter's buffer; a null data pointer is ignored. */
void parvela_discord_bridge_free_string(BridgeString value);

bool parvela_discord_bridge_authorize(ParvelaDiscordBridge* bridge);
bool parvela_discord_bridge_resume(ParvelaDiscordBridge* bridge, const char* refresh_token);
/* Empties the current-user and friends texts at once, then queues the disconnect. */
bool parvela_discord_bridge_disconnect(ParvelaDiscordBridge* bridge);
bool parvela_discord_bridge_refresh_friends(ParvelaDiscordBridge* bridge);
/* Refused unless the recipient id is a non-zero decimal id, the text has 1 to 8,000 bytes and
 * the request id is not empty. */
bool parvela_discord_bridge_send_text(ParvelaDiscordBridge* bridge, const char* recipient_id,
                                      const char* text, const char* request_id);
bool parvela_discord_bridge_open_message(ParvelaDiscordBridge* bridge, const char* message_id);
bool parvela_discord_bridge_open_social_settings(ParvelaDiscordBridge* bridge);

#ifdef __cplusplus
}
#endif

#endif /* PARVELA_DISCORD_BRIDGE_H */
