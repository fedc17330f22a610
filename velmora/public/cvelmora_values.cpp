// The exported memory functions and the accessors of the value records: results, PKCE
// challenges and verifiers, authorization arguments.
#include <malloc.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <optional>

#include "common/client_result.h"
#include "public/c_interop.h"
#include "public/cvelmora.h"
#include "websocket/auth/authorization_args.h"

using discord::ClientResult;
using discord::auth::AuthorizationArgs;
using discord::auth::AuthorizationCodeChallenge;
using discord::auth::AuthorizationCodeVerifier;
using discord::cvelmora::FromC;
using discord::cvelmora::Guarded;
using discord::cvelmora::Object;
using discord::cvelmora::ToC;

namespace {

// The cast is unchecked, so T must be the type the handle was created with. A handle holding null
// is accepted, as deleting null does nothing. The opaque pointer keeps its old value afterwards,
// so the handle must not be used or dropped again until it is refilled.
template <typename T, typename Handle>
void DropObject(Handle* handle) {
  delete static_cast<T*>(handle->opaque);
}

// The copy is complete before out is assigned, so if copying throws, out keeps its former value.
// An object that out already held is overwritten without being released; pass an empty handle or
// one already dropped. The caller then owns two objects and drops both.
template <typename T, typename Handle>
void CloneObject(Handle* out, const Handle* other) {
  out->opaque = new T(Object<T>(other));
}

// Writes a present optional text into `out`.
bool GetOptional(const std::optional<std::string>& value, Discord_String* out) {
  // An absent value leaves out unwritten, so after false the caller has no buffer to free. An
  // empty text counts as present and still yields true.
  if (!value) {
    return false;
  }
  ToC(*value, out);
  return true;
}

// The pointer tells clearing from setting: null removes the value, while a record of size 0 stores
// an empty text that the getter reports as present.
void SetOptional(std::optional<std::string>& value, const Discord_String* in) {
  if (in == nullptr) {
    value.reset();
  } else {
    value = FromC(*in);
  }
}

// These two give a reference into the object behind the handle, so an assignment through them
// changes that object itself. The reference lasts until the handle is dropped.
ClientResult& Result(Discord_ClientResult* self) { return Object<ClientResult>(self); }
AuthorizationArgs& Args(Discord_AuthorizationArgs* self) { return Object<AuthorizationArgs>(self); }

}  // namespace

extern "C" {

// Returns null when malloc fails. Memory from here goes back through Discord_Free, which relies on
// it being a malloc block.
void* Discord_Alloc(uint64_t size) noexcept { return std::malloc(size); }

// Null is accepted. Any other pointer must be the start of a malloc block, since both
// malloc_usable_size and free require that. Objects behind handles come from new and go to their
// Drop function instead.
void Discord_Free(void* ptr) noexcept {
  if (ptr != nullptr) {
    // The usable size can exceed the size once requested, so the wipe covers the whole block. Out
    // texts can carry PKCE verifiers, state or nonce values, and OPENSSL_cleanse is not optimised
    // away as a plain memset just before free could be.
    OPENSSL_cleanse(ptr, malloc_usable_size(ptr));
    std::free(ptr);
  }
}

// Results.

void Discord_ClientResult_Drop(Discord_ClientResult* self) noexcept {
  DropObject<ClientResult>(self);
}
void Discord_ClientResult_Clone(Discord_ClientResult* out,
                                Discord_ClientResult const* other) noexcept {
  // Copying allocates and may throw, and an exception leaving a noexcept function would end the
  // process, so work of this kind runs inside Guarded. Accessors that just move a number do
  // without it.
  Guarded(__func__, [&] { CloneObject<ClientResult>(out, other); });
}
void Discord_ClientResult_ToString(Discord_ClientResult* self, Discord_String* out) noexcept {
  // The text is built afresh from the current fields, so it does not follow later changes. The
  // caller releases it with Discord_Free.
  Guarded(__func__, [&] { ToC(Result(self).ToString(), out); });
}
Discord_ErrorType Discord_ClientResult_Type(Discord_ClientResult* self) noexcept {
  return static_cast<Discord_ErrorType>(Result(self).type);
}
void Discord_ClientResult_SetType(Discord_ClientResult* self, Discord_ErrorType value) noexcept {
  // The number is cast without being compared with the enumerators, so the getter gives back what
  // was set here.
  Result(self).type = static_cast<discord::ErrorType>(value);
}
void Discord_ClientResult_Error(Discord_ClientResult* self, Discord_String* out) noexcept {
  Guarded(__func__, [&] { ToC(Result(self).error, out); });
}
void Discord_ClientResult_SetError(Discord_ClientResult* self, Discord_String value) noexcept {
  // FromC builds the library's own string, so the caller's buffer need not outlive the call.
  Guarded(__func__, [&] { Result(self).error = FromC(value); });
}
int32_t Discord_ClientResult_ErrorCode(Discord_ClientResult* self) noexcept {
  return Result(self).errorCode;
}
void Discord_ClientResult_SetErrorCode(Discord_ClientResult* self, int32_t value) noexcept {
  Result(self).errorCode = value;
}
int32_t Discord_ClientResult_Status(Discord_ClientResult* self) noexcept {
  return Result(self).status;
}
void Discord_ClientResult_SetStatus(Discord_ClientResult* self, int32_t value) noexcept {
  Result(self).status = value;
}
void Discord_ClientResult_ResponseBody(Discord_ClientResult* self, Discord_String* out) noexcept {
  Guarded(__func__, [&] { ToC(Result(self).responseBody, out); });
}
void Discord_ClientResult_SetResponseBody(Discord_ClientResult* self,
                                          Discord_String value) noexcept {
  Guarded(__func__, [&] { Result(self).responseBody = FromC(value); });
}
bool Discord_ClientResult_Successful(Discord_ClientResult* self) noexcept {
  return Result(self).successful;
}
void Discord_ClientResult_SetSuccessful(Discord_ClientResult* self, bool value) noexcept {
  Result(self).successful = value;
}
bool Discord_ClientResult_Retryable(Discord_ClientResult* self) noexcept {
  return Result(self).retryable;
}
void Discord_ClientResult_SetRetryable(Discord_ClientResult* self, bool value) noexcept {
  Result(self).retryable = value;
}
float Discord_ClientResult_RetryAfter(Discord_ClientResult* self) noexcept {
  // The value is in seconds, as the text from Discord_ClientResult_ToString shows: 1.5 prints as
  // 1.500000 seconds.
  return Result(self).retryAfter;
}
void Discord_ClientResult_SetRetryAfter(Discord_ClientResult* self, float value) noexcept {
  Result(self).retryAfter = value;
}

// PKCE challenges.

void Discord_AuthorizationCodeChallenge_Init(Discord_AuthorizationCodeChallenge* self) noexcept {
  // Init creates a default object and overwrites the opaque pointer, so calling it on a live
  // handle would lose the object already there. Pair it with one Drop.
  Guarded(__func__, [&] { self->opaque = new AuthorizationCodeChallenge(); });
}
void Discord_AuthorizationCodeChallenge_Drop(Discord_AuthorizationCodeChallenge* self) noexcept {
  DropObject<AuthorizationCodeChallenge>(self);
}
void Discord_AuthorizationCodeChallenge_Clone(
    Discord_AuthorizationCodeChallenge* out,
    Discord_AuthorizationCodeChallenge const* other) noexcept {
  Guarded(__func__, [&] { CloneObject<AuthorizationCodeChallenge>(out, other); });
}
int32_t Discord_AuthorizationCodeChallenge_Method(
    Discord_AuthorizationCodeChallenge* self) noexcept {
  return Object<AuthorizationCodeChallenge>(self).method;
}
void Discord_AuthorizationCodeChallenge_SetMethod(Discord_AuthorizationCodeChallenge* self,
                                                  int32_t value) noexcept {
  // Setting the method leaves the challenge text as it is; the two fields are stored independently
  // and the caller keeps them matching.
  Object<AuthorizationCodeChallenge>(self).method = value;
}
void Discord_AuthorizationCodeChallenge_Challenge(Discord_AuthorizationCodeChallenge* self,
                                                  Discord_String* out) noexcept {
  Guarded(__func__, [&] { ToC(Object<AuthorizationCodeChallenge>(self).challenge, out); });
}
void Discord_AuthorizationCodeChallenge_SetChallenge(Discord_AuthorizationCodeChallenge* self,
                                                     Discord_String value) noexcept {
  Guarded(__func__, [&] { Object<AuthorizationCodeChallenge>(self).challenge = FromC(value); });
}

// PKCE verifiers.

void Discord_AuthorizationCodeVerifier_Drop(Discord_AuthorizationCodeVerifier* self) noexcept {
  DropObject<AuthorizationCodeVerifier>(self);
}
void Discord_AuthorizationCodeVerifier_Clone(
    Discord_AuthorizationCodeVerifier* out,
    Discord_AuthorizationCodeVerifier const* other) noexcept {
  Guarded(__func__, [&] { CloneObject<AuthorizationCodeVerifier>(out, other); });
}
void Discord_AuthorizationCodeVerifier_Challenge(Discord_AuthorizationCodeVerifier* self,
                                                 Discord_AuthorizationCodeChallenge* out) noexcept {
  Guarded(__func__, [&] {
    // The caller receives a copy to drop. Changing that copy does not alter the verifier; it has
    // to be handed back through Discord_AuthorizationCodeVerifier_SetChallenge.
    out->opaque =
        new AuthorizationCodeChallenge(Object<AuthorizationCodeVerifier>(self).Challenge());
  });
}
void Discord_AuthorizationCodeVerifier_SetChallenge(
    Discord_AuthorizationCodeVerifier* self, Discord_AuthorizationCodeChallenge* value) noexcept {
  Guarded(__func__, [&] {
    // A challenge is required here: value is dereferenced without a null test, unlike in
    // Discord_AuthorizationArgs_SetCodeChallenge, where null clears the field.
    Object<AuthorizationCodeVerifier>(self).SetChallenge(Object<AuthorizationCodeChallenge>(value));
  });
}
void Discord_AuthorizationCodeVerifier_Verifier(Discord_AuthorizationCodeVerifier* self,
                                                Discord_String* out) noexcept {
  // The out text is a separate buffer holding the verifier, and Discord_Free wipes it on release.
  Guarded(__func__, [&] { ToC(Object<AuthorizationCodeVerifier>(self).Verifier(), out); });
}
void Discord_AuthorizationCodeVerifier_SetVerifier(Discord_AuthorizationCodeVerifier* self,
                                                   Discord_String value) noexcept {
  Guarded(__func__, [&] { Object<AuthorizationCodeVerifier>(self).SetVerifier(FromC(value)); });
}

// Authorization arguments.

void Discord_AuthorizationArgs_Init(Discord_AuthorizationArgs* self) noexcept {
  // The optional arguments of a new object start absent, so their getters answer false until a
  // setter runs.
  Guarded(__func__, [&] { self->opaque = new AuthorizationArgs(); });
}
void Discord_AuthorizationArgs_Drop(Discord_AuthorizationArgs* self) noexcept {
  DropObject<AuthorizationArgs>(self);
}
void Discord_AuthorizationArgs_Clone(Discord_AuthorizationArgs* out,
                                     Discord_AuthorizationArgs const* other) noexcept {
  // The clone has its own fields, so replacing the challenge in one set of arguments leaves the
  // other unchanged.
  Guarded(__func__, [&] { CloneObject<AuthorizationArgs>(out, other); });
}
uint64_t Discord_AuthorizationArgs_ClientId(Discord_AuthorizationArgs* self) noexcept {
  return Args(self).clientId;
}
void Discord_AuthorizationArgs_SetClientId(Discord_AuthorizationArgs* self,
                                           uint64_t value) noexcept {
  Args(self).clientId = value;
}
void Discord_AuthorizationArgs_Scopes(Discord_AuthorizationArgs* self,
                                      Discord_String* out) noexcept {
  // Scopes is a plain text and not an optional one: before it is set the caller gets an empty
  // text, with a buffer that must still be freed.
  Guarded(__func__, [&] { ToC(Args(self).scopes, out); });
}
void Discord_AuthorizationArgs_SetScopes(Discord_AuthorizationArgs* self,
                                         Discord_String value) noexcept {
  Guarded(__func__, [&] { Args(self).scopes = FromC(value); });
}
bool Discord_AuthorizationArgs_State(Discord_AuthorizationArgs* self,
                                     Discord_String* out) noexcept {
  // The lambda's bool passes through Guarded to the caller. True means out now owns a buffer to
  // free.
  return Guarded(__func__, [&] { return GetOptional(Args(self).state, out); });
}
void Discord_AuthorizationArgs_SetState(Discord_AuthorizationArgs* self,
                                        Discord_String* value) noexcept {
  // Null clears the state. The text is copied otherwise, so the caller keeps ownership of what
  // value points to.
  Guarded(__func__, [&] { SetOptional(Args(self).state, value); });
}
bool Discord_AuthorizationArgs_Nonce(Discord_AuthorizationArgs* self,
                                     Discord_String* out) noexcept {
  return Guarded(__func__, [&] { return GetOptional(Args(self).nonce, out); });
}
void Discord_AuthorizationArgs_SetNonce(Discord_AuthorizationArgs* self,
                                        Discord_String* value) noexcept {
  Guarded(__func__, [&] { SetOptional(Args(self).nonce, value); });
}
bool Discord_AuthorizationArgs_CodeChallenge(Discord_AuthorizationArgs* self,
                                             Discord_AuthorizationCodeChallenge* out) noexcept {
  return Guarded(__func__, [&] {
    // Bound by reference, so testing for presence makes no copy; the one copy is made below for
    // the caller.
    const auto& challenge = Args(self).codeChallenge;
    if (!challenge) {
      return false;
    }
    // The new object belongs to the caller, who drops it. It stays valid after the arguments
    // themselves are dropped.
    out->opaque = new AuthorizationCodeChallenge(*challenge);
    return true;
  });
}
void Discord_AuthorizationArgs_SetCodeChallenge(
    Discord_AuthorizationArgs* self, Discord_AuthorizationCodeChallenge* value) noexcept {
  Guarded(__func__, [&] {
    if (value == nullptr) {
      Args(self).codeChallenge.reset();
    } else {
      // Assigns a copy, so the caller still owns value and may drop it straight away.
      Args(self).codeChallenge = Object<AuthorizationCodeChallenge>(value);
    }
  });
}
bool Discord_AuthorizationArgs_IntegrationType(Discord_AuthorizationArgs* self,
                                               int32_t* out) noexcept {
  // Reading a small number allocates nothing, so this getter needs no Guarded. When the type is
  // absent, out is left as it was.
  const auto& type = Args(self).integrationType;
  if (!type) {
    return false;
  }
  *out = *type;
  return true;
}
void Discord_AuthorizationArgs_SetIntegrationType(Discord_AuthorizationArgs* self,
                                                  int32_t* value) noexcept {
  if (value == nullptr) {
    Args(self).integrationType.reset();
  } else {
    // The cast keeps the low eight bits: 257 is stored as 1 and -1 as 255. The getter reports the
    // reduced number, so values outside 0 to 255 do not come back unchanged.
    Args(self).integrationType = static_cast<uint8_t>(*value);
  }
}
bool Discord_AuthorizationArgs_CustomSchemeParam(Discord_AuthorizationArgs* self,
                                                 Discord_String* out) noexcept {
  return Guarded(__func__, [&] { return GetOptional(Args(self).customSchemeParam, out); });
}
void Discord_AuthorizationArgs_SetCustomSchemeParam(Discord_AuthorizationArgs* self,
                                                    Discord_String* value) noexcept {
  Guarded(__func__, [&] { SetOptional(Args(self).customSchemeParam, value); });
}

}  // extern "C"
