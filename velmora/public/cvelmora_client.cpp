// The exported functions of the client handle.
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "public/c_interop.h"
#include "public/callback_adapter.h"
#include "public/cvelmora.h"
#include "websocket/client.h"

using discord::Client;
using discord::cvelmora::CallbackAdapter;
using discord::cvelmora::Guarded;
using discord::cvelmora::Object;
using discord::cvelmora::ToC;
using discord::cvelmora::UserDataHolder;

namespace {

// Puts a C interface over the library's Client. The caller holds a Discord_Client whose opaque
// field points to a heap Client, created by Init and deleted by Drop; calls in between reach that
// object through TheClient. Work runs inside Guarded because the exports are noexcept, and an
// exception leaving one would end the process. Setters pass a callback, its free function and its
// user data through Adapt to get one library function. Objects and arrays handed out are freshly
// allocated and belong to the caller.
Client& TheClient(Discord_Client* self) { return Object<Client>(self); }

// The library function for a callback triple; empty for a null callback.
template <typename Function, typename Adapter>
Function Adapt(typename Adapter::CCallback callback, Discord_FreeFn freeFn, void* userData) {
  // Built before the null test so that userData has an owner on both paths, with or without a
  // callback.
  UserDataHolder holder(userData, freeFn);
  if (callback == nullptr) {
    return Function();  // the holder goes now: its free function follows in the queue
  }
  // The move hands userData to the adapter inside the returned function. If the local holder kept
  // it, the data would be released on return while the callback could still be called with it.
  return Function(Adapter(callback, std::move(holder)));
}

using StatusAdapter = CallbackAdapter<Discord_Client_Status, Discord_Client_Error, int32_t>;
using RelationshipAdapter = CallbackAdapter<uint64_t, bool>;
using UserIdAdapter = CallbackAdapter<uint64_t>;

}  // namespace

extern "C" {

void Discord_Client_Init(Discord_Client* self) noexcept {
  // Nulled first so that a throwing allocation or constructor leaves a handle Drop can take, since
  // deleting null does nothing. An earlier pointer is overwritten, so Init on a live handle loses
  // its Client.
  self->opaque = nullptr;
  Guarded(__func__, [&] { self->opaque = new Client(); });
}

// Ends the handle's life. The field keeps the old address, so the handle needs a new Init before
// any further use, another Drop included.
void Discord_Client_Drop(Discord_Client* self) noexcept {
  Guarded(__func__, [&] { delete static_cast<Client*>(self->opaque); });
}

void Discord_Client_SetApplicationId(Discord_Client* self, uint64_t applicationId) noexcept {
  Guarded(__func__, [&] { TheClient(self).SetApplicationId(applicationId); });
}

void Discord_Client_SetStatusChangedCallback(Discord_Client* self,
                                             Discord_Client_OnStatusChanged callback,
                                             Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).SetStatusChangedCallback(
        Adapt<Client::StatusChangedCallback, StatusAdapter>(callback, freeFn, userData));
  });
}

// Shares RelationshipAdapter with the deleted setter: both C callbacks take a 64-bit value and a
// bool, so changing that adapter changes both exports.
void Discord_Client_SetRelationshipCreatedCallback(
    Discord_Client* self, Discord_Client_RelationshipCreatedCallback callback,
    Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).SetRelationshipCreatedCallback(
        Adapt<Client::RelationshipCallback, RelationshipAdapter>(callback, freeFn, userData));
  });
}

void Discord_Client_SetRelationshipDeletedCallback(
    Discord_Client* self, Discord_Client_RelationshipDeletedCallback callback,
    Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).SetRelationshipDeletedCallback(
        Adapt<Client::RelationshipCallback, RelationshipAdapter>(callback, freeFn, userData));
  });
}

void Discord_Client_SetRelationshipGroupsUpdatedCallback(
    Discord_Client* self, Discord_Client_RelationshipGroupsUpdatedCallback callback,
    Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).SetRelationshipGroupsUpdatedCallback(
        Adapt<Client::UserIdCallback, UserIdAdapter>(callback, freeFn, userData));
  });
}

void Discord_Client_SetUserUpdatedCallback(Discord_Client* self,
                                           Discord_Client_UserUpdatedCallback callback,
                                           Discord_FreeFn freeFn, void* userData) noexcept {
  Guarded(__func__, [&] {
    TheClient(self).SetUserUpdatedCallback(
        Adapt<Client::UserIdCallback, UserIdAdapter>(callback, freeFn, userData));
  });
}

// Needs no client handle, because the scopes are a constant of the class; it can be called before
// Init.
void Discord_Client_GetDefaultCommunicationScopes(Discord_String* out) noexcept {
  Guarded(__func__, [&] { ToC(Client::kDefaultCommunicationScopes, out); });
}

void Discord_Client_CreateAuthorizationCodeVerifier(
    Discord_Client* self, Discord_AuthorizationCodeVerifier* out) noexcept {
  Guarded(__func__, [&] {
    // The verifier comes back by value, so it is placed on the heap to outlive this call. The old
    // value of opaque is overwritten without being deleted.
    out->opaque = new discord::auth::AuthorizationCodeVerifier(
        TheClient(self).CreateAuthorizationCodeVerifier());
  });
}

void Discord_Client_Connect(Discord_Client* self) noexcept {
  Guarded(__func__, [&] { TheClient(self).Connect(); });
}

void Discord_Client_Disconnect(Discord_Client* self) noexcept {
  Guarded(__func__, [&] { TheClient(self).Disconnect(); });
}

bool Discord_Client_GetCurrentUserV2(Discord_Client* self, Discord_UserHandle* out) noexcept {
  return Guarded(__func__, [&] {
    std::optional<discord::UserHandle> user = TheClient(self).GetCurrentUserV2();
    // With no current user, out is left as it was, so the caller may read it only after a true
    // result.
    if (!user) {
      return false;
    }
    out->opaque = new discord::UserHandle(std::move(*user));
    return true;
  });
}

void Discord_Client_GetRelationships(Discord_Client* self,
                                     Discord_RelationshipHandleSpan* out) noexcept {
  Guarded(__func__, [&] {
    const std::vector<discord::RelationshipHandle> relationships =
        TheClient(self).GetRelationships();
    // The array holds only handles; each one points to its own separately allocated
    // RelationshipHandle, so elements and array are released separately.
    auto* array = static_cast<Discord_RelationshipHandle*>(
        Discord_Alloc(relationships.size() * sizeof(Discord_RelationshipHandle)));
    if (array == nullptr) {
      throw std::bad_alloc();
    }
    // Declared outside the try so the handler knows how many elements hold a live object.
    size_t filled = 0;
    try {
      for (; filled < relationships.size(); ++filled) {
        array[filled].opaque = new discord::RelationshipHandle(relationships[filled]);
      }
    } catch (...) {
      // If the copy for index 2 throws, filled is still 2 and array[2] was never assigned, so the
      // loop deletes 1, then 0. The array is freed and the exception goes on to Guarded with out
      // untouched.
      while (filled > 0) {
        delete static_cast<discord::RelationshipHandle*>(array[--filled].opaque);
      }
      Discord_Free(array);
      throw;
    }
    *out = Discord_RelationshipHandleSpan{array, relationships.size()};
  });
}

}  // extern "C"
