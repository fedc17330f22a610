// Owning C++ objects over libvelmora's flat Discord_ functions, for the native bridge.
//
// Each wrapper owns one library handle and drops it exactly once; a moved-from wrapper owns
// nothing. Calling a method on a wrapper that owns nothing is a programming error and stops the
// process. Texts are lent to the library for the length of a call and copied out of it (the
// library's buffer is then released). A callback is copied into a heap holder that the library
// releases through the holder's Free; its trampoline turns the library's arguments back into
// wrappers and texts and never lets an exception reach the library.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvelmora.h"
#include "secrets/wipe.h"

namespace velmorapp {

// Wraps the library so that a method checks ownership, lends its inputs, and then either wraps
// what comes back or registers a heap holder with a matching trampoline. Client is the starting
// point: it makes a verifier, whose challenge goes into AuthorizationArgs; Authorize yields a
// code, GetToken trades code and verifier for tokens, and UpdateToken hands a token to the client.
// Callbacks arrive while Discord_RunCallbacks runs. A callback's signature appears in its alias,
// its trampoline and its Holder, and these must agree exactly, because the void pointer between
// them hides any mismatch from the compiler.
enum class DiscordObjectState { Invalid = 0, Owned = 1 };

// Converted to and from the library's enum by a plain cast, so the numbers must equal the
// library's; renumbering would compile and silently send the wrong type.
enum class AuthorizationTokenType : std::int32_t { User = 0, Bearer = 1 };
// Filled by an unchecked cast from the library's value. The fixed underlying type keeps a value
// outside 0 to 7 well defined but unnamed, so a switch over it needs a default branch.
enum class StatusType : std::int32_t {
  Online = 0,
  Offline = 1,
  Blocked = 2,
  Idle = 3,
  Dnd = 4,
  Invisible = 5,
  Streaming = 6,
  Unknown = 7
};
// Serves both the Discord and the game relationship of one handle; the two are read separately and
// may differ.
enum class RelationshipType : std::int32_t {
  None = 0,
  Friend = 1,
  Blocked = 2,
  PendingIncoming = 3
};
using ErrorType = std::int32_t;

namespace detail {

// Prints in the style of a failed assert, but does not depend on NDEBUG, so the check holds in
// release builds too. The death test matches this text, so a change of format must be made there
// as well.
[[noreturn]] inline void OwnershipFailure(const char* method, int line) noexcept {
  std::fprintf(stderr,
               "%s: velmorapp.h:%d: Assertion `state_ == DiscordObjectState::Owned' failed.\n",
               method, line);
  // abort is not required to flush streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// The const_cast only satisfies the struct's non-const pointer; the bytes may belong to a literal
// or a const string and must not be written. The result has no terminating zero guarantee and dies
// with the text behind the view.
inline Discord_String Lend(std::string_view text) noexcept {
  return Discord_String{reinterpret_cast<std::uint8_t*>(const_cast<char*>(text.data())),
                        static_cast<std::uint64_t>(text.size())};
}

// Copies a text the library handed over.
inline std::string Copy(Discord_String text) {
  // Returns before the pointer is touched, because building a string from a null pointer is
  // undefined even where the length is zero.
  if (text.size == 0) return {};
  return std::string(reinterpret_cast<const char*>(text.ptr), text.size);
}

// Copies a text the library handed over and releases the library's buffer.
inline std::string Take(Discord_String text) {
  std::string copy;
  // Building the string can throw for lack of memory. The buffer is then freed before the
  // exception goes on, so both ways out release it exactly once.
  try {
    copy = Copy(text);
  } catch (...) {
    Discord_Free(text.ptr);
    throw;
  }
  Discord_Free(text.ptr);
  return copy;
}

// Releases a text the library handed to a callback.
inline void Release(Discord_String text) noexcept { Discord_Free(text.ptr); }

}  // namespace detail

// Has to be a macro: __func__ and __LINE__ then name the calling method and its line, where a
// function would report itself. The do-while makes it one statement, so it stays correct under an
// if without braces.
#define VELMORAPP_ASSERT_OWNED()                                 \
  do {                                                           \
    if (state_ != ::velmorapp::DiscordObjectState::Owned)        \
      ::velmorapp::detail::OwnershipFailure(__func__, __LINE__); \
  } while (false)

// The holder of one callback: the library keeps its pointer and calls Free when it lets go.
template <typename Signature>
struct TDelegateUserData {
  explicit TDelegateUserData(std::function<Signature> fn) : delegate(std::move(fn)) {}
  // Static, so that its address fits the library's plain free-function pointer. The cast is right
  // only if userData came from NewHolder with the same Signature.
  static void Free(void* userData) noexcept { delete static_cast<TDelegateUserData*>(userData); }
  // Returns a reference, not a copy, so state kept inside the callable lasts from one call to the
  // next.
  static std::function<Signature>& Of(void* userData) {
    return static_cast<TDelegateUserData*>(userData)->delegate;
  }
  std::function<Signature> delegate;
};

// One owned handle of type H, released with Drop.
template <typename H, void (*Drop)(H*) noexcept>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  // The caller states whether the handle is owned. Pass Owned only for a handle nobody else will
  // drop, since the wrapper cannot check this.
  OwnedHandle(H handle, DiscordObjectState state) noexcept : instance_(handle), state_(state) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  // The handle struct is copied and only the other side's state is cleared. Its old bytes stay
  // behind, but with state Invalid they are never dropped or used by a checked method.
  OwnedHandle(OwnedHandle&& other) noexcept
      : instance_(other.instance_),
        state_(std::exchange(other.state_, DiscordObjectState::Invalid)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    // Without this test a self-move would drop the handle and then leave the wrapper owning
    // nothing.
    if (this != &other) {
      Release();
      instance_ = other.instance_;
      state_ = std::exchange(other.state_, DiscordObjectState::Invalid);
    }
    return *this;
  }
  ~OwnedHandle() { Release(); }

  // Tells only whether a handle is owned. For a ClientResult that is not the same as success; ask
  // Successful for that.
  explicit operator bool() const noexcept { return state_ == DiscordObjectState::Owned; }
  // Makes no ownership check, unlike the methods of the derived classes. The pointer leads into
  // this wrapper, so it dangles once the wrapper is destroyed and refers to a disowned handle once
  // it is moved from.
  H* instance() const noexcept { return &instance_; }

 protected:
  // Setting the state afterwards makes a second call do nothing. The derived classes add no data
  // members, so this one function cleans up for them all and no virtual destructor is needed to
  // release the handle.
  void Release() noexcept {
    if (state_ == DiscordObjectState::Owned) Drop(&instance_);
    state_ = DiscordObjectState::Invalid;
  }

  // Mutable because the library takes non-const pointers even for reads, while the getters here
  // are const.
  mutable H instance_{};
  DiscordObjectState state_ = DiscordObjectState::Invalid;
};

// Taken by value in callbacks, so a receiver that wants to keep the outcome past the call can move
// it away; otherwise it is dropped when the parameter dies.
class ClientResult : public OwnedHandle<Discord_ClientResult, Discord_ClientResult_Drop> {
 public:
  using OwnedHandle::OwnedHandle;
  bool Successful() const {
    VELMORAPP_ASSERT_OWNED();
    return Discord_ClientResult_Successful(&instance_);
  }
  ErrorType Type() const {
    VELMORAPP_ASSERT_OWNED();
    return Discord_ClientResult_Type(&instance_);
  }
  std::int32_t ErrorCode() const {
    VELMORAPP_ASSERT_OWNED();
    return Discord_ClientResult_ErrorCode(&instance_);
  }
  std::int32_t Status() const {
    VELMORAPP_ASSERT_OWNED();
    return Discord_ClientResult_Status(&instance_);
  }
  bool Retryable() const {
    VELMORAPP_ASSERT_OWNED();
    return Discord_ClientResult_Retryable(&instance_);
  }
  float RetryAfter() const {
    VELMORAPP_ASSERT_OWNED();
    return Discord_ClientResult_RetryAfter(&instance_);
  }
  // The out text starts zeroed, is filled by the library and then goes through Take, so the string
  // returned is independent of this result. The text getters below follow the same steps.
  std::string Error() const {
    VELMORAPP_ASSERT_OWNED();
    Discord_String out{};
    Discord_ClientResult_Error(&instance_, &out);
    return detail::Take(out);
  }
};

class RelationshipHandle;

class UserHandle : public OwnedHandle<Discord_UserHandle, Discord_UserHandle_Drop> {
 public:
  enum class AvatarType : std::int32_t { Gif = 0, Webp = 1, Png = 2, Jpeg = 3 };
  using OwnedHandle::OwnedHandle;
  std::uint64_t Id() const {
    VELMORAPP_ASSERT_OWNED();
    return Discord_UserHandle_Id(&instance_);
  }
  StatusType Status() const {
    VELMORAPP_ASSERT_OWNED();
    return static_cast<StatusType>(Discord_UserHandle_Status(&instance_));
  }
  std::string Username() const {
    VELMORAPP_ASSERT_OWNED();
    Discord_String out{};
    Discord_UserHandle_Username(&instance_, &out);
    return detail::Take(out);
  }
  std::string DisplayName() const {
    VELMORAPP_ASSERT_OWNED();
    Discord_String out{};
    Discord_UserHandle_DisplayName(&instance_, &out);
    return detail::Take(out);
  }
  // Takes two formats, one for animated and one for static avatars, because the caller cannot know
  // beforehand which kind the user has.
  std::string AvatarUrl(AvatarType animatedType, AvatarType staticType) const {
    VELMORAPP_ASSERT_OWNED();
    Discord_String out{};
    Discord_UserHandle_AvatarUrl(&instance_,
                                 static_cast<Discord_UserHandle_AvatarType>(animatedType),
                                 static_cast<Discord_UserHandle_AvatarType>(staticType), &out);
    return detail::Take(out);
  }
};

class RelationshipHandle
    : public OwnedHandle<Discord_RelationshipHandle, Discord_RelationshipHandle_Drop> {
 public:
  using OwnedHandle::OwnedHandle;
  RelationshipType DiscordRelationshipType() const {
    VELMORAPP_ASSERT_OWNED();
    return static_cast<RelationshipType>(
        Discord_RelationshipHandle_DiscordRelationshipType(&instance_));
  }
  RelationshipType GameRelationshipType() const {
    VELMORAPP_ASSERT_OWNED();
    return static_cast<RelationshipType>(
        Discord_RelationshipHandle_GameRelationshipType(&instance_));
  }
  // The library's false means that there is no user. The zeroed out handle is then left unwrapped,
  // since an Owned wrapper would drop a handle that was never given. On true, the new wrapper has
  // its own handle and may outlive this one.
  std::optional<UserHandle> User() const {
    VELMORAPP_ASSERT_OWNED();
    Discord_UserHandle out{};
    if (!Discord_RelationshipHandle_User(&instance_, &out)) return std::nullopt;
    return UserHandle(out, DiscordObjectState::Owned);
  }
};

class AuthorizationCodeChallenge : public OwnedHandle<Discord_AuthorizationCodeChallenge,
                                                      Discord_AuthorizationCodeChallenge_Drop> {
 public:
  using OwnedHandle::OwnedHandle;
};

class AuthorizationCodeVerifier : public OwnedHandle<Discord_AuthorizationCodeVerifier,
                                                     Discord_AuthorizationCodeVerifier_Drop> {
 public:
  using OwnedHandle::OwnedHandle;
  // Each call yields a separately owned challenge. It is the half meant to go out with the
  // authorization request; the verifier text is kept back for GetToken.
  AuthorizationCodeChallenge Challenge() const {
    VELMORAPP_ASSERT_OWNED();
    Discord_AuthorizationCodeChallenge out{};
    Discord_AuthorizationCodeVerifier_Challenge(&instance_, &out);
    return AuthorizationCodeChallenge(out, DiscordObjectState::Owned);
  }
  // Returns the secret half as an ordinary string, which nothing here wipes; that is left to the
  // caller.
  std::string Verifier() const {
    VELMORAPP_ASSERT_OWNED();
    Discord_String out{};
    Discord_AuthorizationCodeVerifier_Verifier(&instance_, &out);
    return detail::Take(out);
  }
};

// The one wrapper here that can be copied, since it clones its handle. Client::Authorize takes it
// by value, so an lvalue passed there stays usable afterwards.
class AuthorizationArgs
    : public OwnedHandle<Discord_AuthorizationArgs, Discord_AuthorizationArgs_Drop> {
 public:
  AuthorizationArgs() : OwnedHandle() {
    Discord_AuthorizationArgs_Init(&instance_);
    // Set only after Init has filled the handle, because from here on the destructor will drop it.
    state_ = DiscordObjectState::Owned;
  }
  AuthorizationArgs(Discord_AuthorizationArgs handle, DiscordObjectState state) noexcept
      : OwnedHandle(handle, state) {}
  // Copying a wrapper that owns nothing gives another that owns nothing, without calling the
  // library. Copying the struct instead of cloning would leave two owners of one handle and a
  // double drop.
  AuthorizationArgs(const AuthorizationArgs& other) : OwnedHandle() {
    if (other.state_ == DiscordObjectState::Owned) {
      Discord_AuthorizationArgs_Clone(&instance_, &other.instance_);
      state_ = DiscordObjectState::Owned;
    }
  }
  AuthorizationArgs(AuthorizationArgs&&) noexcept = default;
  AuthorizationArgs& operator=(AuthorizationArgs&&) noexcept = default;

  void SetClientId(std::uint64_t value) {
    VELMORAPP_ASSERT_OWNED();
    Discord_AuthorizationArgs_SetClientId(&instance_, value);
  }
  void SetScopes(std::string_view value) {
    VELMORAPP_ASSERT_OWNED();
    Discord_AuthorizationArgs_SetScopes(&instance_, detail::Lend(value));
  }
  void SetCodeChallenge(const std::optional<AuthorizationCodeChallenge>& value) {
    VELMORAPP_ASSERT_OWNED();
    // Two cases end in a null pointer: an empty optional, and an optional whose challenge was
    // moved from. Testing only the optional would pass on a handle that is no longer owned.
    Discord_AuthorizationArgs_SetCodeChallenge(&instance_,
                                               value && *value ? value->instance() : nullptr);
  }
};

// Registered callbacks live in holders kept by the library, and trampolines get the holder and not
// this object. Moving a Client therefore leaves them working, but a callback that captured the
// wrapper's address still points at the old one.
class Client : public OwnedHandle<Discord_Client, Discord_Client_Drop> {
 public:
  enum class Status : std::int32_t {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Ready = 3,
    Reconnecting = 4,
    Disconnecting = 5,
    HttpWait = 6
  };
  enum class Error : std::int32_t {
    None = 0,
    ConnectionFailed = 1,
    UnexpectedClose = 2,
    ConnectionCanceled = 3
  };

  using OnStatusChanged = std::function<void(Status, Error, std::int32_t)>;
  using UserIdCallback = std::function<void(std::uint64_t)>;
  using RelationshipCallback = std::function<void(std::uint64_t, bool)>;
  using NoArgCallback = std::function<void()>;
  using ResultCallback = std::function<void(ClientResult)>;
  using AuthorizationCallback = std::function<void(ClientResult, std::string, std::string)>;
  // (result, access token, refresh token, token type, expires in seconds, scopes)
  using TokenExchangeCallback = std::function<void(
      ClientResult, std::string, std::string, AuthorizationTokenType, std::int32_t, std::string)>;
  using SendUserMessageCallback = std::function<void(ClientResult, std::uint64_t)>;

  Client() : OwnedHandle() {
    Discord_Client_Init(&instance_);
    state_ = DiscordObjectState::Owned;
  }
  Client(Client&&) noexcept = default;
  Client& operator=(Client&&) noexcept = default;

  // Static and without an ownership check, as it needs no client handle; scopes can be fetched
  // before a Client exists.
  static std::string GetDefaultCommunicationScopes() {
    Discord_String out{};
    Discord_Client_GetDefaultCommunicationScopes(&out);
    return detail::Take(out);
  }

  void SetApplicationId(std::uint64_t id) {
    VELMORAPP_ASSERT_OWNED();
    Discord_Client_SetApplicationId(&instance_, id);
  }
  // This and the other callback methods are defined after the trampolines, which use
  // Client::Status and Client::Error and so need the class complete first.
  void SetStatusChangedCallback(OnStatusChanged cb);
  void SetRelationshipGroupsUpdatedCallback(UserIdCallback cb);
  void SetRelationshipCreatedCallback(RelationshipCallback cb);
  void SetRelationshipDeletedCallback(RelationshipCallback cb);
  void SetUserUpdatedCallback(UserIdCallback cb);
  void SetTokenExpirationCallback(NoArgCallback cb);

  AuthorizationCodeVerifier CreateAuthorizationCodeVerifier() {
    VELMORAPP_ASSERT_OWNED();
    Discord_AuthorizationCodeVerifier out{};
    Discord_Client_CreateAuthorizationCodeVerifier(&instance_, &out);
    return AuthorizationCodeVerifier(out, DiscordObjectState::Owned);
  }
  void Authorize(AuthorizationArgs args, AuthorizationCallback cb);
  // Ends the authorization under way, if any: its callback reports "authorize aborted" and the
  // browser's redirect no longer reaches a receiver. Blocks until the library has done so.
  void AbortAuthorize() {
    VELMORAPP_ASSERT_OWNED();
    Discord_Client_AbortAuthorize(&instance_);
  }
  void GetToken(std::uint64_t applicationId, std::string_view code, std::string_view codeVerifier,
                std::string_view redirectUri, TokenExchangeCallback cb);
  void RefreshToken(std::uint64_t applicationId, std::string_view refreshToken,
                    TokenExchangeCallback cb);
  void RevokeToken(std::uint64_t applicationId, std::string_view token, ResultCallback cb);
  void UpdateToken(AuthorizationTokenType type, std::string_view token, ResultCallback cb);

  void Connect() {
    VELMORAPP_ASSERT_OWNED();
    Discord_Client_Connect(&instance_);
  }
  void Disconnect() {
    VELMORAPP_ASSERT_OWNED();
    Discord_Client_Disconnect(&instance_);
  }
  // Returns nullopt when the library reports no current user, so check the optional before using
  // it. A returned handle is owned apart from the client's own.
  std::optional<UserHandle> GetCurrentUserV2() {
    VELMORAPP_ASSERT_OWNED();
    Discord_UserHandle out{};
    if (!Discord_Client_GetCurrentUserV2(&instance_, &out)) return std::nullopt;
    return UserHandle(out, DiscordObjectState::Owned);
  }
  // Two things are owned here: the handles, which move into the list one by one, and the array
  // that carried them, which is freed once whether or not it had entries.
  std::vector<RelationshipHandle> GetRelationships() {
    VELMORAPP_ASSERT_OWNED();
    Discord_RelationshipHandleSpan span{};
    Discord_Client_GetRelationships(&instance_, &span);
    std::vector<RelationshipHandle> list;
    try {
      // Reserving first puts the one allocation ahead of the loop, so appending does not need to
      // grow the list while handles are half transferred.
      list.reserve(span.size);
      for (std::uint64_t i = 0; i < span.size; ++i)
        list.emplace_back(span.ptr[i], DiscordObjectState::Owned);
    } catch (...) {
      // Drops just the handles not yet wrapped; the list's destructor takes the rest. With three
      // entries and a failed reserve, size is 0 and entries 0, 1 and 2 are dropped here; had two
      // been wrapped, only entry 2 would be.
      for (std::uint64_t i = list.size(); i < span.size; ++i)
        Discord_RelationshipHandle_Drop(&span.ptr[i]);
      Discord_Free(span.ptr);
      throw;
    }
    // Frees the array only. Its handle structs were copied into the wrappers, so the handles live
    // on in the list.
    Discord_Free(span.ptr);
    return list;
  }
  void SendUserMessage(std::uint64_t recipientId, std::string_view content,
                       SendUserMessageCallback cb);
  void OpenMessageInDiscord(std::uint64_t messageId, NoArgCallback provisionalUserMergeRequired,
                            ResultCallback cb);
  void OpenConnectedGamesSettingsInDiscord(ResultCallback cb);
};

namespace detail {

// Trampolines: the library calls these inside Discord_RunCallbacks. Nothing may escape them.
inline void ReportEscaped() noexcept {
  std::fputs("velmorapp: a callback raised an exception; it was dropped\n", stderr);
}

// An empty function is accepted here. It fails only when called, with std::bad_function_call,
// which the trampoline catches and reports.
template <typename Signature>
TDelegateUserData<Signature>* NewHolder(std::function<Signature> fn) {
  return new TDelegateUserData<Signature>(std::move(fn));
}

// The try covers the user's function, because an exception leaving a noexcept function would end
// the process through std::terminate.
inline void OnStatusChanged(Discord_Client_Status status, Discord_Client_Error error,
                            std::int32_t detail, void* userData) noexcept {
  try {
    TDelegateUserData<void(Client::Status, Client::Error, std::int32_t)>::Of(userData)(
        static_cast<Client::Status>(status), static_cast<Client::Error>(error), detail);
  } catch (...) {
    ReportEscaped();
  }
}

// Serves both the relationship-groups and the user-updated callbacks, which share a signature; the
// holder decides which function runs.
inline void OnUserId(std::uint64_t userId, void* userData) noexcept {
  try {
    TDelegateUserData<void(std::uint64_t)>::Of(userData)(userId);
  } catch (...) {
    ReportEscaped();
  }
}

inline void OnRelationship(std::uint64_t userId, bool flag, void* userData) noexcept {
  try {
    TDelegateUserData<void(std::uint64_t, bool)>::Of(userData)(userId, flag);
  } catch (...) {
    ReportEscaped();
  }
}

inline void OnNoArg(void* userData) noexcept {
  try {
    TDelegateUserData<void()>::Of(userData)();
  } catch (...) {
    ReportEscaped();
  }
}

inline void OnResult(Discord_ClientResult* result, void* userData) noexcept {
  // Takes ownership before anything can throw, so the result is dropped on every path: by the
  // callback's parameter once moved, or by this local otherwise.
  ClientResult owned(*result, DiscordObjectState::Owned);
  try {
    TDelegateUserData<void(ClientResult)>::Of(userData)(std::move(owned));
  } catch (...) {
    ReportEscaped();
  }
}

// Texts handed to a callback are copied, the function is called, then the library's buffers are
// released, whatever happened in between.
inline void OnAuthorization(Discord_ClientResult* result, Discord_String code,
                            Discord_String redirectUri, void* userData) noexcept {
  ClientResult owned(*result, DiscordObjectState::Owned);
  try {
    // The copies are made inside the try, so running out of memory here is reported and the
    // callback is skipped, while the releases below still run.
    TDelegateUserData<void(ClientResult, std::string, std::string)>::Of(userData)(
        std::move(owned), Copy(code), Copy(redirectUri));
  } catch (...) {
    ReportEscaped();
  }
  Release(code);
  Release(redirectUri);
}

inline void OnTokenExchange(Discord_ClientResult* result, Discord_String accessToken,
                            Discord_String refreshToken, Discord_AuthorizationTokenType tokenType,
                            std::int32_t expiresIn, Discord_String scopes,
                            void* userData) noexcept {
  ClientResult owned(*result, DiscordObjectState::Owned);
  // Declared outside the try so that the wipes below can reach them. If copying the refresh token
  // throws, the access token already copied is still here.
  std::string access;
  std::string refresh;
  try {
    access = Copy(accessToken);
    refresh = Copy(refreshToken);
    // The receiver gets its own token strings by move and is answerable for wiping them; the wipes
    // below cover only these locals.
    TDelegateUserData<void(
        ClientResult, std::string, std::string, AuthorizationTokenType, std::int32_t,
        std::string)>::Of(userData)(std::move(owned), std::move(access), std::move(refresh),
                                    static_cast<AuthorizationTokenType>(tokenType), expiresIn,
                                    Copy(scopes));
  } catch (...) {
    ReportEscaped();
  }
  // Whatever copy of a token is left here is wiped.
  secrets::wipe(access);
  secrets::wipe(refresh);
  Release(accessToken);
  Release(refreshToken);
  Release(scopes);
}

inline void OnSendUserMessage(Discord_ClientResult* result, std::uint64_t messageId,
                              void* userData) noexcept {
  ClientResult owned(*result, DiscordObjectState::Owned);
  try {
    TDelegateUserData<void(ClientResult, std::uint64_t)>::Of(userData)(std::move(owned), messageId);
  } catch (...) {
    ReportEscaped();
  }
}

}  // namespace detail

// Inside Client the bare name OnStatusChanged means the function type, so the trampoline of the
// same name is written with detail:: in front.
inline void Client::SetStatusChangedCallback(OnStatusChanged cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(Status, Error, std::int32_t)>;
  // The holder is built while the arguments are evaluated. If that throws, the library has not
  // been entered and any earlier registration is untouched. Once the call is made, the holder is
  // the library's to free. The other methods with one callback rely on the same order.
  Discord_Client_SetStatusChangedCallback(&instance_, detail::OnStatusChanged, Holder::Free,
                                          detail::NewHolder(std::move(cb)));
}

inline void Client::SetRelationshipGroupsUpdatedCallback(UserIdCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(std::uint64_t)>;
  Discord_Client_SetRelationshipGroupsUpdatedCallback(&instance_, detail::OnUserId, Holder::Free,
                                                      detail::NewHolder(std::move(cb)));
}

inline void Client::SetRelationshipCreatedCallback(RelationshipCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(std::uint64_t, bool)>;
  Discord_Client_SetRelationshipCreatedCallback(&instance_, detail::OnRelationship, Holder::Free,
                                                detail::NewHolder(std::move(cb)));
}

inline void Client::SetRelationshipDeletedCallback(RelationshipCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(std::uint64_t, bool)>;
  Discord_Client_SetRelationshipDeletedCallback(&instance_, detail::OnRelationship, Holder::Free,
                                                detail::NewHolder(std::move(cb)));
}

inline void Client::SetUserUpdatedCallback(UserIdCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(std::uint64_t)>;
  Discord_Client_SetUserUpdatedCallback(&instance_, detail::OnUserId, Holder::Free,
                                        detail::NewHolder(std::move(cb)));
}

inline void Client::SetTokenExpirationCallback(NoArgCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void()>;
  Discord_Client_SetTokenExpirationCallback(&instance_, detail::OnNoArg, Holder::Free,
                                            detail::NewHolder(std::move(cb)));
}

inline void Client::Authorize(AuthorizationArgs args, AuthorizationCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(ClientResult, std::string, std::string)>;
  // args is a by-value parameter and is dropped when this method returns, usually well before the
  // user has finished in the browser, so the pointer serves only to start the flow.
  Discord_Client_Authorize(&instance_, args.instance(), detail::OnAuthorization, Holder::Free,
                           detail::NewHolder(std::move(cb)));
}

inline void Client::GetToken(std::uint64_t applicationId, std::string_view code,
                             std::string_view codeVerifier, std::string_view redirectUri,
                             TokenExchangeCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(ClientResult, std::string, std::string,
                                        AuthorizationTokenType, std::int32_t, std::string)>;
  // code and redirectUri are the two texts the authorization callback delivered, and codeVerifier
  // comes from the verifier whose challenge was set in the args. The three lent texts are adjacent
  // and of one type, so swapping them would compile.
  Discord_Client_GetToken(&instance_, applicationId, detail::Lend(code), detail::Lend(codeVerifier),
                          detail::Lend(redirectUri), detail::OnTokenExchange, Holder::Free,
                          detail::NewHolder(std::move(cb)));
}

inline void Client::RefreshToken(std::uint64_t applicationId, std::string_view refreshToken,
                                 TokenExchangeCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(ClientResult, std::string, std::string,
                                        AuthorizationTokenType, std::int32_t, std::string)>;
  // Shares its trampoline with GetToken, so a refresh also delivers a refresh token argument; take
  // the pair from the callback rather than assuming the old one still holds.
  Discord_Client_RefreshToken(&instance_, applicationId, detail::Lend(refreshToken),
                              detail::OnTokenExchange, Holder::Free,
                              detail::NewHolder(std::move(cb)));
}

inline void Client::RevokeToken(std::uint64_t applicationId, std::string_view token,
                                ResultCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(ClientResult)>;
  Discord_Client_RevokeToken(&instance_, applicationId, detail::Lend(token), detail::OnResult,
                             Holder::Free, detail::NewHolder(std::move(cb)));
}

inline void Client::UpdateToken(AuthorizationTokenType type, std::string_view token,
                                ResultCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(ClientResult)>;
  Discord_Client_UpdateToken(&instance_, static_cast<Discord_AuthorizationTokenType>(type),
                             detail::Lend(token), detail::OnResult, Holder::Free,
                             detail::NewHolder(std::move(cb)));
}

inline void Client::SendUserMessage(std::uint64_t recipientId, std::string_view content,
                                    SendUserMessageCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(ClientResult, std::uint64_t)>;
  Discord_Client_SendUserMessage(&instance_, recipientId, detail::Lend(content),
                                 detail::OnSendUserMessage, Holder::Free,
                                 detail::NewHolder(std::move(cb)));
}

inline void Client::OpenMessageInDiscord(std::uint64_t messageId,
                                         NoArgCallback provisionalUserMergeRequired,
                                         ResultCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using MergeHolder = TDelegateUserData<void()>;
  using Holder = TDelegateUserData<void(ClientResult)>;
  // Two holders are needed, so they are built one at a time ahead of the call. Created inside the
  // argument list, the first would leak if the second allocation threw.
  auto* merge = detail::NewHolder(std::move(provisionalUserMergeRequired));
  Holder* done = nullptr;
  try {
    done = detail::NewHolder(std::move(cb));
  } catch (...) {
    // The library has not seen this holder yet, so it must be freed here.
    MergeHolder::Free(merge);
    throw;
  }
  // From here both holders belong to the library, each with the Free of its own signature;
  // exchanging the two would delete an object through the wrong type.
  Discord_Client_OpenMessageInDiscord(&instance_, messageId, detail::OnNoArg, MergeHolder::Free,
                                      merge, detail::OnResult, Holder::Free, done);
}

inline void Client::OpenConnectedGamesSettingsInDiscord(ResultCallback cb) {
  VELMORAPP_ASSERT_OWNED();
  using Holder = TDelegateUserData<void(ClientResult)>;
  Discord_Client_OpenConnectedGamesSettingsInDiscord(&instance_, detail::OnResult, Holder::Free,
                                                     detail::NewHolder(std::move(cb)));
}

}  // namespace velmorapp
