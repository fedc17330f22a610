/* libvelmora's exported interface: flat C functions over opaque handles.
 *
 * Conventions every function follows:
 * - A handle is a record holding one pointer to a library object. The caller owns the record;
 *   _Init and _Clone (and getters that hand out an object) write a new object into it, which
 *   the caller releases with the type's _Drop. A _Drop of a record holding NULL does nothing.
 * - Texts in are Discord_String values whose bytes are copied before the call returns (no
 *   terminator needed). Texts out are written into a Discord_String the caller passes: a fresh
 *   buffer from Discord_Alloc of exactly the text's size, no terminator, which the caller
 *   releases with Discord_Free (also for size 0).
 * - An optional value's getter returns true and writes its out parameter only when the value is
 *   present; its setter takes a pointer to the value, and NULL makes the value absent.
 * - Functions that report later end with a callback triple (callback, free function, user
 *   data). Callbacks run only inside Discord_RunCallbacks, on the thread that calls it, in the
 *   order the library produced them; the free function (may be NULL) runs once, in a later
 *   Discord_RunCallbacks than the last callback that used the user data.
 * - No function returns a failure or lets one escape: results of operations travel in a
 *   Discord_ClientResult. Handles, texts and callback pointers are not validated.
 */
#ifndef VELMORA_PUBLIC_CVELMORA_H_
#define VELMORA_PUBLIC_CVELMORA_H_

#include <stdbool.h>
#include <stdint.h>

#include "export.h"

#ifdef __cplusplus
#define DISCORD_NOEXCEPT noexcept
#else
#define DISCORD_NOEXCEPT
#endif

DISCORD_EXTERN_C_BEGIN

typedef struct Discord_String {
  uint8_t* ptr;
  uint64_t size;
} Discord_String;

typedef void (*Discord_FreeFn)(void* userData);

typedef struct Discord_ClientResult {
  void* opaque;
} Discord_ClientResult;
typedef struct Discord_AuthorizationCodeChallenge {
  void* opaque;
} Discord_AuthorizationCodeChallenge;
typedef struct Discord_AuthorizationCodeVerifier {
  void* opaque;
} Discord_AuthorizationCodeVerifier;
typedef struct Discord_AuthorizationArgs {
  void* opaque;
} Discord_AuthorizationArgs;

/* Kind of failure of a Discord_ClientResult: 0 none, 1 network error (no HTTP answer),
 * 2 HTTP error, 3 client not ready, 4 disabled by the service, 6 refused by the library before
 * any request, 7 aborted, 8 authorization failed, 9 error answered by the desktop app. */
typedef int32_t Discord_ErrorType;

/* Memory that crosses the interface. Discord_Free zero-fills the block before releasing it
 * (texts handed out may hold tokens); NULL does nothing. */
DISCORD_API void* Discord_Alloc(uint64_t size) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Free(void* ptr) DISCORD_NOEXCEPT;

/* The pending-callback queue of the process. Discord_RunCallbacks runs, on the calling thread,
 * every callback queued before the call; one thread at a time, never from inside a callback
 * (such a call does nothing). Discord_ResetCallbacks drops every queued callback unrun, and
 * the free functions of their user data never run. Discord_SetFreeThreaded makes every later
 * callback run directly on the library's thread that produced it; set it before creating a
 * client. Once the process has begun its exit all three do nothing. */
DISCORD_API void Discord_RunCallbacks(void) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ResetCallbacks(void) DISCORD_NOEXCEPT;
DISCORD_API void Discord_SetFreeThreaded(void) DISCORD_NOEXCEPT;

/* Results. */
DISCORD_API void Discord_ClientResult_Drop(Discord_ClientResult* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_Clone(Discord_ClientResult* out,
                                            Discord_ClientResult const* other) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_ToString(Discord_ClientResult* self,
                                               Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API Discord_ErrorType Discord_ClientResult_Type(Discord_ClientResult* self)
    DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetType(Discord_ClientResult* self,
                                              Discord_ErrorType value) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_Error(Discord_ClientResult* self,
                                            Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetError(Discord_ClientResult* self,
                                               Discord_String value) DISCORD_NOEXCEPT;
DISCORD_API int32_t Discord_ClientResult_ErrorCode(Discord_ClientResult* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetErrorCode(Discord_ClientResult* self,
                                                   int32_t value) DISCORD_NOEXCEPT;
DISCORD_API int32_t Discord_ClientResult_Status(Discord_ClientResult* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetStatus(Discord_ClientResult* self,
                                                int32_t value) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_ResponseBody(Discord_ClientResult* self,
                                                   Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetResponseBody(Discord_ClientResult* self,
                                                      Discord_String value) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_ClientResult_Successful(Discord_ClientResult* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetSuccessful(Discord_ClientResult* self,
                                                    bool value) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_ClientResult_Retryable(Discord_ClientResult* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetRetryable(Discord_ClientResult* self,
                                                   bool value) DISCORD_NOEXCEPT;
DISCORD_API float Discord_ClientResult_RetryAfter(Discord_ClientResult* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_ClientResult_SetRetryAfter(Discord_ClientResult* self,
                                                    float value) DISCORD_NOEXCEPT;

/* PKCE challenges: method 0 is S256. */
DISCORD_API void Discord_AuthorizationCodeChallenge_Init(Discord_AuthorizationCodeChallenge* self)
    DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeChallenge_Drop(Discord_AuthorizationCodeChallenge* self)
    DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeChallenge_Clone(
    Discord_AuthorizationCodeChallenge* out,
    Discord_AuthorizationCodeChallenge const* other) DISCORD_NOEXCEPT;
DISCORD_API int32_t Discord_AuthorizationCodeChallenge_Method(
    Discord_AuthorizationCodeChallenge* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeChallenge_SetMethod(
    Discord_AuthorizationCodeChallenge* self, int32_t value) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeChallenge_Challenge(
    Discord_AuthorizationCodeChallenge* self, Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeChallenge_SetChallenge(
    Discord_AuthorizationCodeChallenge* self, Discord_String value) DISCORD_NOEXCEPT;

/* PKCE verifiers, made by Discord_Client_CreateAuthorizationCodeVerifier. */
DISCORD_API void Discord_AuthorizationCodeVerifier_Drop(Discord_AuthorizationCodeVerifier* self)
    DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeVerifier_Clone(
    Discord_AuthorizationCodeVerifier* out,
    Discord_AuthorizationCodeVerifier const* other) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeVerifier_Challenge(
    Discord_AuthorizationCodeVerifier* self,
    Discord_AuthorizationCodeChallenge* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeVerifier_SetChallenge(
    Discord_AuthorizationCodeVerifier* self,
    Discord_AuthorizationCodeChallenge* value) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeVerifier_Verifier(Discord_AuthorizationCodeVerifier* self,
                                                            Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationCodeVerifier_SetVerifier(
    Discord_AuthorizationCodeVerifier* self, Discord_String value) DISCORD_NOEXCEPT;

/* Authorization arguments: a new record has client id 0, empty scopes, no optional set. */
DISCORD_API void Discord_AuthorizationArgs_Init(Discord_AuthorizationArgs* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_Drop(Discord_AuthorizationArgs* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_Clone(
    Discord_AuthorizationArgs* out, Discord_AuthorizationArgs const* other) DISCORD_NOEXCEPT;
DISCORD_API uint64_t Discord_AuthorizationArgs_ClientId(Discord_AuthorizationArgs* self)
    DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_SetClientId(Discord_AuthorizationArgs* self,
                                                       uint64_t value) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_Scopes(Discord_AuthorizationArgs* self,
                                                  Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_SetScopes(Discord_AuthorizationArgs* self,
                                                     Discord_String value) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_AuthorizationArgs_State(Discord_AuthorizationArgs* self,
                                                 Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_SetState(Discord_AuthorizationArgs* self,
                                                    Discord_String* value) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_AuthorizationArgs_Nonce(Discord_AuthorizationArgs* self,
                                                 Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_SetNonce(Discord_AuthorizationArgs* self,
                                                    Discord_String* value) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_AuthorizationArgs_CodeChallenge(
    Discord_AuthorizationArgs* self, Discord_AuthorizationCodeChallenge* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_SetCodeChallenge(
    Discord_AuthorizationArgs* self, Discord_AuthorizationCodeChallenge* value) DISCORD_NOEXCEPT;
/* The setter keeps the low 8 bits of the integer. */
DISCORD_API bool Discord_AuthorizationArgs_IntegrationType(Discord_AuthorizationArgs* self,
                                                           int32_t* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_SetIntegrationType(Discord_AuthorizationArgs* self,
                                                              int32_t* value) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_AuthorizationArgs_CustomSchemeParam(Discord_AuthorizationArgs* self,
                                                             Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_AuthorizationArgs_SetCustomSchemeParam(
    Discord_AuthorizationArgs* self, Discord_String* value) DISCORD_NOEXCEPT;

/* Users and relationships: value handles on the records the client keeps. A handle's reads
 * follow the record as the service changes it; a copy (_Clone) shares the same record. Any
 * thread may read them. */
typedef struct Discord_UserHandle {
  void* opaque;
} Discord_UserHandle;
typedef struct Discord_RelationshipHandle {
  void* opaque;
} Discord_RelationshipHandle;
/* Each element is a new handle the receiver drops; then it frees `ptr` with Discord_Free (also
 * when `size` is 0). */
typedef struct Discord_RelationshipHandleSpan {
  Discord_RelationshipHandle* ptr;
  uint64_t size;
} Discord_RelationshipHandleSpan;

typedef enum Discord_UserHandle_AvatarType {
  Discord_UserHandle_AvatarType_Gif = 0,
  Discord_UserHandle_AvatarType_Webp = 1,
  Discord_UserHandle_AvatarType_Png = 2,
  Discord_UserHandle_AvatarType_Jpeg = 3,
  Discord_UserHandle_AvatarType_forceint = 0x7FFFFFFF
} Discord_UserHandle_AvatarType;

/* 0 online, 1 offline, 2 blocked, 3 idle, 4 do not disturb, 5 invisible, 6 streaming,
 * 7 unknown. */
typedef int32_t Discord_StatusType;
/* The service's number as received: 0 none, 1 friend, 2 blocked, 3 incoming request, ... */
typedef int32_t Discord_RelationshipType;

DISCORD_API void Discord_UserHandle_Drop(Discord_UserHandle* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_UserHandle_Clone(Discord_UserHandle* out,
                                          Discord_UserHandle const* other) DISCORD_NOEXCEPT;
DISCORD_API uint64_t Discord_UserHandle_Id(Discord_UserHandle* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_UserHandle_Username(Discord_UserHandle* self,
                                             Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_UserHandle_DisplayName(Discord_UserHandle* self,
                                                Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_UserHandle_GlobalName(Discord_UserHandle* self,
                                               Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_UserHandle_Avatar(Discord_UserHandle* self,
                                           Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_UserHandle_AvatarUrl(Discord_UserHandle* self,
                                              Discord_UserHandle_AvatarType animatedType,
                                              Discord_UserHandle_AvatarType staticType,
                                              Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_UserHandle_AvatarTypeToString(Discord_UserHandle_AvatarType type,
                                                       Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_UserHandle_IsProvisional(Discord_UserHandle* self) DISCORD_NOEXCEPT;
DISCORD_API Discord_StatusType Discord_UserHandle_Status(Discord_UserHandle* self) DISCORD_NOEXCEPT;
/* Always writes a new relationship handle (type 0 on both sides when there is none). */
DISCORD_API void Discord_UserHandle_Relationship(Discord_UserHandle* self,
                                                 Discord_RelationshipHandle* out) DISCORD_NOEXCEPT;

DISCORD_API void Discord_RelationshipHandle_Drop(Discord_RelationshipHandle* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_RelationshipHandle_Clone(
    Discord_RelationshipHandle* out, Discord_RelationshipHandle const* other) DISCORD_NOEXCEPT;
DISCORD_API uint64_t Discord_RelationshipHandle_Id(Discord_RelationshipHandle* self)
    DISCORD_NOEXCEPT;
DISCORD_API Discord_RelationshipType Discord_RelationshipHandle_DiscordRelationshipType(
    Discord_RelationshipHandle* self) DISCORD_NOEXCEPT;
DISCORD_API Discord_RelationshipType
Discord_RelationshipHandle_GameRelationshipType(Discord_RelationshipHandle* self) DISCORD_NOEXCEPT;
DISCORD_API bool Discord_RelationshipHandle_IsSpamRequest(Discord_RelationshipHandle* self)
    DISCORD_NOEXCEPT;
/* False, writing nothing, when the client does not know the user. */
DISCORD_API bool Discord_RelationshipHandle_User(Discord_RelationshipHandle* self,
                                                 Discord_UserHandle* out) DISCORD_NOEXCEPT;

/* The client. */
typedef struct Discord_Client {
  void* opaque;
} Discord_Client;

typedef enum Discord_Client_Status {
  Discord_Client_Status_Disconnected = 0,
  Discord_Client_Status_Connecting = 1,
  Discord_Client_Status_Connected = 2,
  Discord_Client_Status_Ready = 3,
  Discord_Client_Status_Reconnecting = 4,
  Discord_Client_Status_Disconnecting = 5,
  Discord_Client_Status_HttpWait = 6,
  Discord_Client_Status_forceint = 0x7FFFFFFF
} Discord_Client_Status;

typedef enum Discord_Client_Error {
  Discord_Client_Error_None = 0,
  Discord_Client_Error_ConnectionFailed = 1,
  Discord_Client_Error_UnexpectedClose = 2,
  Discord_Client_Error_ConnectionCanceled = 3,
  Discord_Client_Error_forceint = 0x7FFFFFFF
} Discord_Client_Error;

typedef enum Discord_AuthorizationTokenType {
  Discord_AuthorizationTokenType_User = 0,
  Discord_AuthorizationTokenType_Bearer = 1,
  Discord_AuthorizationTokenType_forceint = 0x7FFFFFFF
} Discord_AuthorizationTokenType;

/* `detail` is the gateway's close code with Discord_Client_Error_UnexpectedClose, else 0. */
typedef void (*Discord_Client_OnStatusChanged)(Discord_Client_Status status,
                                               Discord_Client_Error error, int32_t detail,
                                               void* userData);
/* `isDiscordRelationship` is true for the service's own relationship, false for a game one. */
typedef void (*Discord_Client_RelationshipCreatedCallback)(uint64_t userId,
                                                           bool isDiscordRelationship,
                                                           void* userData);
typedef void (*Discord_Client_RelationshipDeletedCallback)(uint64_t userId,
                                                           bool isDiscordRelationship,
                                                           void* userData);
typedef void (*Discord_Client_RelationshipGroupsUpdatedCallback)(uint64_t userId, void* userData);
typedef void (*Discord_Client_UserUpdatedCallback)(uint64_t userId, void* userData);

/* Makes a client with the default service addresses; its loop thread runs when this returns.
 * Init, Drop, SetApplicationId and the callback setters wait for the client's loop thread:
 * never call them from it (in free-threaded mode callbacks run there). */
DISCORD_API void Discord_Client_Init(Discord_Client* self) DISCORD_NOEXCEPT;
/* Tears the client down: no status callback follows, and the free functions of its callbacks'
 * user data run in a later Discord_RunCallbacks. */
DISCORD_API void Discord_Client_Drop(Discord_Client* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_SetApplicationId(Discord_Client* self,
                                                 uint64_t applicationId) DISCORD_NOEXCEPT;
/* Each setter replaces the callback it installed before; a NULL callback removes it. */
DISCORD_API void Discord_Client_SetStatusChangedCallback(Discord_Client* self,
                                                         Discord_Client_OnStatusChanged callback,
                                                         Discord_FreeFn callback__userDataFree,
                                                         void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_SetRelationshipCreatedCallback(
    Discord_Client* self, Discord_Client_RelationshipCreatedCallback callback,
    Discord_FreeFn callback__userDataFree, void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_SetRelationshipDeletedCallback(
    Discord_Client* self, Discord_Client_RelationshipDeletedCallback callback,
    Discord_FreeFn callback__userDataFree, void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_SetRelationshipGroupsUpdatedCallback(
    Discord_Client* self, Discord_Client_RelationshipGroupsUpdatedCallback callback,
    Discord_FreeFn callback__userDataFree, void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_SetUserUpdatedCallback(Discord_Client* self,
                                                       Discord_Client_UserUpdatedCallback callback,
                                                       Discord_FreeFn callback__userDataFree,
                                                       void* callback__userData) DISCORD_NOEXCEPT;
/* "openid sdk.social_layer". */
DISCORD_API void Discord_Client_GetDefaultCommunicationScopes(Discord_String* out) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_CreateAuthorizationCodeVerifier(
    Discord_Client* self, Discord_AuthorizationCodeVerifier* out) DISCORD_NOEXCEPT;
/* Both return at once; the status callback reports what follows. */
DISCORD_API void Discord_Client_Connect(Discord_Client* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_Disconnect(Discord_Client* self) DISCORD_NOEXCEPT;
/* The current user while the client is Ready: true and a new handle; else false, `out`
 * untouched. */
DISCORD_API bool Discord_Client_GetCurrentUserV2(Discord_Client* self,
                                                 Discord_UserHandle* out) DISCORD_NOEXCEPT;
/* Every relationship of the last connection, in no defined order (count 0 before the first). */
DISCORD_API void Discord_Client_GetRelationships(
    Discord_Client* self, Discord_RelationshipHandleSpan* out) DISCORD_NOEXCEPT;

/* Sign-in, tokens and direct messages. Results arrive through Discord_RunCallbacks; texts
 * handed to callbacks are the receiver's to free. Tokens and codes are secrets: free them with
 * Discord_Free, which wipes them. */
typedef void (*Discord_Client_AuthorizationCallback)(Discord_ClientResult* result,
                                                     Discord_String code,
                                                     Discord_String redirectUri, void* userData);
typedef void (*Discord_Client_TokenExchangeCallback)(Discord_ClientResult* result,
                                                     Discord_String accessToken,
                                                     Discord_String refreshToken,
                                                     Discord_AuthorizationTokenType tokenType,
                                                     int32_t expiresIn, Discord_String scopes,
                                                     void* userData);
typedef void (*Discord_Client_RevokeTokenCallback)(Discord_ClientResult* result, void* userData);
typedef void (*Discord_Client_UpdateTokenCallback)(Discord_ClientResult* result, void* userData);
typedef void (*Discord_Client_TokenExpirationCallback)(void* userData);
typedef void (*Discord_Client_ProvisionalUserMergeRequiredCallback)(void* userData);
typedef void (*Discord_Client_OpenMessageInDiscordCallback)(Discord_ClientResult* result,
                                                            void* userData);
typedef void (*Discord_Client_OpenConnectedGamesSettingsInDiscordCallback)(
    Discord_ClientResult* result, void* userData);
typedef void (*Discord_Client_SendUserMessageCallback)(Discord_ClientResult* result,
                                                       uint64_t messageId, void* userData);

/* Blocks until the flow has started: the desktop app when it answers, else the browser with a
 * receiver on 127.0.0.1. A client id of 0 means the application id. */
DISCORD_API void Discord_Client_Authorize(Discord_Client* self, Discord_AuthorizationArgs* args,
                                          Discord_Client_AuthorizationCallback callback,
                                          Discord_FreeFn callback__userDataFree,
                                          void* callback__userData) DISCORD_NOEXCEPT;
/* Blocks until the flow under way, if any, has ended: the receiver on 127.0.0.1 stops listening
 * and the authorization callback reports ErrorType 7, "authorize aborted". A request already sent
 * to the desktop app is not withdrawn; its reply is ignored. */
DISCORD_API void Discord_Client_AbortAuthorize(Discord_Client* self) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_GetToken(Discord_Client* self, uint64_t applicationId,
                                         Discord_String code, Discord_String codeVerifier,
                                         Discord_String redirectUri,
                                         Discord_Client_TokenExchangeCallback callback,
                                         Discord_FreeFn callback__userDataFree,
                                         void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_RefreshToken(Discord_Client* self, uint64_t applicationId,
                                             Discord_String refreshToken,
                                             Discord_Client_TokenExchangeCallback callback,
                                             Discord_FreeFn callback__userDataFree,
                                             void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_RevokeToken(Discord_Client* self, uint64_t applicationId,
                                            Discord_String token,
                                            Discord_Client_RevokeTokenCallback callback,
                                            Discord_FreeFn callback__userDataFree,
                                            void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_UpdateToken(Discord_Client* self,
                                            Discord_AuthorizationTokenType tokenType,
                                            Discord_String token,
                                            Discord_Client_UpdateTokenCallback callback,
                                            Discord_FreeFn callback__userDataFree,
                                            void* callback__userData) DISCORD_NOEXCEPT;
/* Blocks; the callback comes ten minutes before a Bearer token expires. */
DISCORD_API void Discord_Client_SetTokenExpirationCallback(
    Discord_Client* self, Discord_Client_TokenExpirationCallback callback,
    Discord_FreeFn callback__userDataFree, void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_SendUserMessage(Discord_Client* self, uint64_t recipientId,
                                                Discord_String content,
                                                Discord_Client_SendUserMessageCallback callback,
                                                Discord_FreeFn callback__userDataFree,
                                                void* callback__userData) DISCORD_NOEXCEPT;
/* The message in the desktop app when it runs under the signed-in user, else its web page. */
DISCORD_API void Discord_Client_OpenMessageInDiscord(
    Discord_Client* self, uint64_t messageId,
    Discord_Client_ProvisionalUserMergeRequiredCallback provisionalUserMergeRequiredCallback,
    Discord_FreeFn provisionalUserMergeRequiredCallback__userDataFree,
    void* provisionalUserMergeRequiredCallback__userData,
    Discord_Client_OpenMessageInDiscordCallback callback, Discord_FreeFn callback__userDataFree,
    void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_OpenConnectedGamesSettingsInDiscord(
    Discord_Client* self, Discord_Client_OpenConnectedGamesSettingsInDiscordCallback callback,
    Discord_FreeFn callback__userDataFree, void* callback__userData) DISCORD_NOEXCEPT;

DISCORD_EXTERN_C_END

#endif /* VELMORA_PUBLIC_CVELMORA_H_ */
