/* The open-in-app functions of libvelmora's exported interface (a message or the
 * connected-games settings in the Discord app), declared here until velmora/public/cvelmora.h
 * carries them. The declarations are exactly those of the library's interface, so including
 * both headers is harmless; once the library's header declares them this file can go.
 *
 * Results arrive as a pointer to a Discord_ClientResult that the receiver drops. */
#ifndef PARVELA_BRIDGE_VELMORA_OPEN_API_H_
#define PARVELA_BRIDGE_VELMORA_OPEN_API_H_

#include "cvelmora.h"

DISCORD_EXTERN_C_BEGIN

typedef void (*Discord_Client_ProvisionalUserMergeRequiredCallback)(void* userData);
typedef void (*Discord_Client_OpenMessageInDiscordCallback)(Discord_ClientResult* result,
                                                            void* userData);
typedef void (*Discord_Client_OpenConnectedGamesSettingsInDiscordCallback)(
    Discord_ClientResult* result, void* userData);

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

#endif /* PARVELA_BRIDGE_VELMORA_OPEN_API_H_ */
