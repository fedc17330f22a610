// The exported functions of sign-in, tokens, direct messages and opening a message.
#include <openssl/crypto.h>

#include <string>
#include <utility>

#include "public/c_interop.h"
#include "public/callback_adapter.h"
#include "public/cvelmora.h"
#include "websocket/client.h"

using discord::Client;
using discord::cvelmora::CallbackAdapter;
using discord::cvelmora::FromC;
using discord::cvelmora::Guarded;
using discord::cvelmora::Object;
using discord::cvelmora::UserDataHolder;

namespace {

// Exports the client operations for sign-in, token handling, direct messages and opening Discord.
// Each call finds the Client through TheClient, converts C strings with FromC and wraps the
// callback with Adapt, all inside Guarded so that no exception crosses the C boundary. The
// functions return nothing; outcomes are delivered through the callback, whose argument list is
// fixed by the adapter alias chosen for the call. A changed callback signature in the C header
// therefore needs the matching alias changed too.
Client& TheClient(Discord_Client* self) { return Object<Client>(self); }

// Joins userData and its free function in a holder that the adapter takes over. There is no branch
// for a null callback, so the library receives an adapter object in every case, not an empty
// function.
template <typename Adapter>
Adapter Adapt(typename Adapter::CCallback callback, Discord_FreeFn freeFn, void* userData) {
  return Adapter(callback, UserDataHolder(userData, freeFn));
}

using AuthorizationAdapter = CallbackAdapter<Discord_ClientResult*, Discord_String, Discord_String>;
using TokenExchangeAdapter =
    CallbackAdapter<Discord_ClientResult*, Discord_String, Discord_String,
                    Discord_AuthorizationTokenType, int32_t, Discord_String>;
using ResultAdapter = CallbackAdapter<Discord_ClientResult*>;
using NoArgumentAdapter = CallbackAdapter<>;
using SendUserMessageAdapter = CallbackAdapter<Discord_ClientResult*, uint64_t>;

}  // namespace

extern "C" {

void Discord_Client_Authorize(Discord_Client* self, Discord_AuthorizationArgs* args,
                              Discord_Client_AuthorizationCallback callback, Discord_FreeFn freeFn,
                              void* userData) noexcept {
  Guarded(__func__, [&] {
    // The client takes its arguments by move, so a copy is made first. The caller's args object
    // stays intact and still has to be dropped by the caller.
    discord::auth::AuthorizationArgs copy = Object<discord::auth::AuthorizationArgs>(args);
    TheClient(self).Authorize(std::move(copy),
                              Adapt<AuthorizationAdapter>(callback, freeFn, userData));
  });
}

void Discord_Client_AbortAuthorize(Discord_Client* self) noexcept {
  Guarded(__func__, [&] { TheClient(self).AbortAuthorize(); });
}

// The three strings have the same type, so the compiler can't catch a swap: the order code,
// codeVerifier, redirectUri must match in the C header, here and in Client::GetToken. The callback
// receives a result, two strings, the token type, a 32-bit integer and a last string.
void Discord_Client_GetToken(Discord_Client* self, uint64_t applicationId, Discord_String code,
                             Discord_String codeVerifier, Discord_String redirectUri,
                             Discord_Client_TokenExchangeCallback callback, Discord_FreeFn freeFn,
                             void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).GetToken(applicationId, FromC(code), FromC(codeVerifier), FromC(redirectUri),
                             Adapt<TokenExchangeAdapter>(callback, freeFn, userData));
  });
}

// Reports through the same adapter as GetToken, so one C callback can serve both the first
// exchange and later refreshes.
void Discord_Client_RefreshToken(Discord_Client* self, uint64_t applicationId,
                                 Discord_String refreshToken,
                                 Discord_Client_TokenExchangeCallback callback,
                                 Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).RefreshToken(applicationId, FromC(refreshToken),
                                 Adapt<TokenExchangeAdapter>(callback, freeFn, userData));
  });
}

// The callback gets only a result pointer, the shape also used by UpdateToken and the two
// functions that open Discord.
void Discord_Client_RevokeToken(Discord_Client* self, uint64_t applicationId, Discord_String token,
                                Discord_Client_RevokeTokenCallback callback, Discord_FreeFn freeFn,
                                void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).RevokeToken(applicationId, FromC(token),
                                Adapt<ResultAdapter>(callback, freeFn, userData));
  });
}

void Discord_Client_UpdateToken(Discord_Client* self, Discord_AuthorizationTokenType tokenType,
                                Discord_String token, Discord_Client_UpdateTokenCallback callback,
                                Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    // The cast carries the number over unchanged and checks nothing, so the C enum and the library
    // enum must give each token type the same value.
    TheClient(self).UpdateToken(static_cast<discord::auth::AuthorizationTokenType>(tokenType),
                                FromC(token), Adapt<ResultAdapter>(callback, freeFn, userData));
  });
}

// Registers a callback on the client instead of starting an operation. It is called without
// arguments, so anything the handler needs must come through userData.
void Discord_Client_SetTokenExpirationCallback(Discord_Client* self,
                                               Discord_Client_TokenExpirationCallback callback,
                                               Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).SetTokenExpirationCallback(
        Adapt<NoArgumentAdapter>(callback, freeFn, userData));
  });
}

// The callback receives a 64-bit value after the result, which is why this call has its own
// adapter instead of ResultAdapter.
void Discord_Client_SendUserMessage(Discord_Client* self, uint64_t recipientId,
                                    Discord_String content,
                                    Discord_Client_SendUserMessageCallback callback,
                                    Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).SendUserMessage(recipientId, FromC(content),
                                    Adapt<SendUserMessageAdapter>(callback, freeFn, userData));
  });
}

// Takes two independent callback triples. Each gets its own holder, so the same userData should
// not be given a free function in both, or two owners would release one pointer. The merge
// callback has no arguments, while the final one receives a result.
void Discord_Client_OpenMessageInDiscord(
    Discord_Client* self, uint64_t messageId,
    Discord_Client_ProvisionalUserMergeRequiredCallback mergeRequired,
    Discord_FreeFn mergeRequiredFreeFn, void* mergeRequiredUserData,
    Discord_Client_OpenMessageInDiscordCallback callback, Discord_FreeFn freeFn,
    void* userData) noexcept {
  Guarded(__func__, [&] {
    // The two adapters may be built in either order, as C++ does not fix the order of arguments;
    // neither depends on the other.
    TheClient(self).OpenMessageInDiscord(
        messageId,
        Adapt<NoArgumentAdapter>(mergeRequired, mergeRequiredFreeFn, mergeRequiredUserData),
        Adapt<ResultAdapter>(callback, freeFn, userData));
  });
}

// Works like OpenMessageInDiscord but with no message and no merge callback, so a single triple is
// enough.
void Discord_Client_OpenConnectedGamesSettingsInDiscord(
    Discord_Client* self, Discord_Client_OpenConnectedGamesSettingsInDiscordCallback callback,
    Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).OpenConnectedGamesSettingsInDiscord(
        Adapt<ResultAdapter>(callback, freeFn, userData));
  });
}

}  // extern "C"
