/* The sign-in, token, direct-message and open-in-app functions of libvelmora's exported
 * interface, declared here until velmora/public/cvelmora.h carries them. The declarations are
 * exactly those of the library's interface, so including both headers is harmless; once the
 * library's header declares them this file can go.
 *
 * Results arrive as a pointer to a Discord_ClientResult that the receiver drops; every
 * Discord_String a callback receives belongs to the receiver, which frees it with Discord_Free. */
#ifndef PARVELA_BRIDGE_VELMORA_SESSION_API_H_
#define PARVELA_BRIDGE_VELMORA_SESSION_API_H_

#include "cvelmora.h"

/* Gives the bridge C entry points for sign-in, token upkeep, direct messages and opening the app.
   Work is started with a client handle and finishes in a callback, which gets back the user data
   passed with it. A sign-in moves from Authorize, which yields a code and a redirect URI, to
   GetToken, which trades them for tokens; RefreshToken reports through the same callback type.
   Because C functions cannot be overloaded, a declaration here that came to differ from the
   library's would fail to compile instead of adding a second function. */
DISCORD_EXTERN_C_BEGIN

typedef void (*Discord_Client_TokenExpirationCallback)(void* userData);
/* The receiver has three things to dispose of: the result and both texts. Code and redirect URI
   belong together, since the token exchange needs the pair from the same authorization. */
typedef void (*Discord_Client_AuthorizationCallback)(Discord_ClientResult* result,
                                                     Discord_String code,
                                                     Discord_String redirectUri, void* userData);
/* Shared by GetToken and RefreshToken, so one receiver can serve both. Three separately owned
   texts arrive here, and each needs its own Discord_Free; expiresIn counts seconds from the issue
   of the token, not a clock time. */
typedef void (*Discord_Client_TokenExchangeCallback)(Discord_ClientResult* result,
                                                     Discord_String accessToken,
                                                     Discord_String refreshToken,
                                                     Discord_AuthorizationTokenType tokenType,
                                                     int32_t expiresIn, Discord_String scopes,
                                                     void* userData);
typedef void (*Discord_Client_RevokeTokenCallback)(Discord_ClientResult* result, void* userData);
typedef void (*Discord_Client_UpdateTokenCallback)(Discord_ClientResult* result, void* userData);
/* The result comes first and decides how to read the call; messageId is a plain number with
   nothing to release. */
typedef void (*Discord_Client_SendUserMessageCallback)(Discord_ClientResult* result,
                                                       uint64_t messageId, void* userData);
/* Carries no result and no text, so the receiver has nothing to drop or free. */
typedef void (*Discord_Client_ProvisionalUserMergeRequiredCallback)(void* userData);
typedef void (*Discord_Client_OpenMessageInDiscordCallback)(Discord_ClientResult* result,
                                                            void* userData);
typedef void (*Discord_Client_OpenConnectedGamesSettingsInDiscordCallback)(
    Discord_ClientResult* result, void* userData);

/* The free function travels with the user data, so whoever allocates the data also says how it is
   destroyed. The same trio of callback, free function and data closes the other calls below. */
DISCORD_API void Discord_Client_SetTokenExpirationCallback(
    Discord_Client* self, Discord_Client_TokenExpirationCallback callback,
    Discord_FreeFn callback__userDataFree, void* callback__userData) DISCORD_NOEXCEPT;
/* The args are passed by pointer. The C++ wrapper destroys its copy as soon as this call returns,
   so the pointer is good only for the call. */
DISCORD_API void Discord_Client_Authorize(Discord_Client* self, Discord_AuthorizationArgs* args,
                                          Discord_Client_AuthorizationCallback callback,
                                          Discord_FreeFn callback__userDataFree,
                                          void* callback__userData) DISCORD_NOEXCEPT;
/* Under OAuth with PKCE, codeVerifier must be the secret whose challenge went into the
   authorization, and redirectUri must be the one that authorization used; otherwise the exchange
   is refused. */
DISCORD_API void Discord_Client_GetToken(Discord_Client* self, uint64_t applicationId,
                                         Discord_String code, Discord_String codeVerifier,
                                         Discord_String redirectUri,
                                         Discord_Client_TokenExchangeCallback callback,
                                         Discord_FreeFn callback__userDataFree,
                                         void* callback__userData) DISCORD_NOEXCEPT;
/* Needs neither code nor verifier, only an earlier refresh token, and so works without a browser
   round trip. */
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
/* The type is passed beside the token because the text alone does not say which kind it is. */
DISCORD_API void Discord_Client_UpdateToken(Discord_Client* self,
                                            Discord_AuthorizationTokenType tokenType,
                                            Discord_String token,
                                            Discord_Client_UpdateTokenCallback callback,
                                            Discord_FreeFn callback__userDataFree,
                                            void* callback__userData) DISCORD_NOEXCEPT;
DISCORD_API void Discord_Client_SendUserMessage(Discord_Client* self, uint64_t recipientId,
                                                Discord_String content,
                                                Discord_Client_SendUserMessageCallback callback,
                                                Discord_FreeFn callback__userDataFree,
                                                void* callback__userData) DISCORD_NOEXCEPT;
/* Takes two callbacks, each with its own free function and user data. Give each its own
   allocation: one object passed for both would be freed twice. */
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

#endif /* PARVELA_BRIDGE_VELMORA_SESSION_API_H_ */
