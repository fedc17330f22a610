// The exported accessors of user and relationship handles.
#include "public/c_interop.h"
#include "public/cvelmora.h"
#include "websocket/user_handle.h"

using discord::RelationshipHandle;
using discord::UserHandle;
using discord::cvelmora::Guarded;
using discord::cvelmora::Object;
using discord::cvelmora::ToC;

namespace {

// Gives C callers read access to user and relationship handles, each a small struct whose opaque
// field points to a heap object. Accessors reach that object through User or Relationship and run
// inside Guarded, returning plain values directly and strings through ToC into an out parameter.
// The two kinds lead to each other: a user yields its relationship, and a relationship may yield
// its user. Clones and handles obtained this way are separate objects, each needing its own Drop.
const UserHandle& User(Discord_UserHandle* self) { return Object<UserHandle>(self); }
const RelationshipHandle& Relationship(Discord_RelationshipHandle* self) {
  return Object<RelationshipHandle>(self);
}

}  // namespace

extern "C" {

// A null opaque is accepted, since deleting null does nothing. The field is not cleared, so a
// handle may be dropped only once.
void Discord_UserHandle_Drop(Discord_UserHandle* self) noexcept {
  delete static_cast<UserHandle*>(self->opaque);
}
// Copies the object, so either handle can be dropped without affecting the other. What out pointed
// to before is overwritten, not deleted, so out should not own an object.
void Discord_UserHandle_Clone(Discord_UserHandle* out, Discord_UserHandle const* other) noexcept {
  Guarded(__func__, [&] { out->opaque = new UserHandle(Object<UserHandle>(other)); });
}
uint64_t Discord_UserHandle_Id(Discord_UserHandle* self) noexcept {
  return Guarded(__func__, [&] { return User(self).Id(); });
}
void Discord_UserHandle_Username(Discord_UserHandle* self, Discord_String* out) noexcept {
  Guarded(__func__, [&] { ToC(User(self).Username(), out); });
}
void Discord_UserHandle_DisplayName(Discord_UserHandle* self, Discord_String* out) noexcept {
  Guarded(__func__, [&] { ToC(User(self).DisplayName(), out); });
}
// The result tells whether a name exists. When it is false, out has not been written and must not
// be read or freed as a string.
bool Discord_UserHandle_GlobalName(Discord_UserHandle* self, Discord_String* out) noexcept {
  return Guarded(__func__, [&] {
    const auto name = User(self).GlobalName();
    if (name) {
      ToC(*name, out);
    }
    return name.has_value();
  });
}
// Follows the same contract as GlobalName: out is filled only when the user has an avatar.
bool Discord_UserHandle_Avatar(Discord_UserHandle* self, Discord_String* out) noexcept {
  return Guarded(__func__, [&] {
    const auto avatar = User(self).Avatar();
    if (avatar) {
      ToC(*avatar, out);
    }
    return avatar.has_value();
  });
}
// Both format arguments are cast by number without a range check, so the C and library enums must
// keep equal values. They share one type, so swapping them would compile unnoticed.
void Discord_UserHandle_AvatarUrl(Discord_UserHandle* self,
                                  Discord_UserHandle_AvatarType animatedType,
                                  Discord_UserHandle_AvatarType staticType,
                                  Discord_String* out) noexcept {
  Guarded(__func__, [&] {
    ToC(User(self).AvatarUrl(static_cast<UserHandle::AvatarType>(animatedType),
                             static_cast<UserHandle::AvatarType>(staticType)),
        out);
  });
}
void Discord_UserHandle_AvatarTypeToString(Discord_UserHandle_AvatarType type,
                                           Discord_String* out) noexcept {
  Guarded(__func__, [&] {
    ToC(UserHandle::AvatarTypeToString(static_cast<UserHandle::AvatarType>(type)), out);
  });
}
bool Discord_UserHandle_IsProvisional(Discord_UserHandle* self) noexcept {
  return Guarded(__func__, [&] { return User(self).IsProvisional(); });
}
Discord_StatusType Discord_UserHandle_Status(Discord_UserHandle* self) noexcept {
  // Names Offline as the fallback, so a failed read shows the user as offline. The other accessors
  // here pass no fallback of their own.
  return Guarded(
      __func__, [&] { return static_cast<Discord_StatusType>(User(self).Status()); },
      static_cast<Discord_StatusType>(discord::StatusType::Offline));
}
// Has no "none" case, unlike RelationshipHandle_User: on success out always gets a new handle. If
// the lookup or allocation throws, the assignment is not reached and out keeps its old value.
void Discord_UserHandle_Relationship(Discord_UserHandle* self,
                                     Discord_RelationshipHandle* out) noexcept {
  Guarded(__func__, [&] { out->opaque = new RelationshipHandle(User(self).Relationship()); });
}

// Also releases the elements filled in by Discord_Client_GetRelationships, as each of those is a
// RelationshipHandle made with new.
void Discord_RelationshipHandle_Drop(Discord_RelationshipHandle* self) noexcept {
  delete static_cast<RelationshipHandle*>(self->opaque);
}
void Discord_RelationshipHandle_Clone(Discord_RelationshipHandle* out,
                                      Discord_RelationshipHandle const* other) noexcept {
  Guarded(__func__,
          [&] { out->opaque = new RelationshipHandle(Object<RelationshipHandle>(other)); });
}
uint64_t Discord_RelationshipHandle_Id(Discord_RelationshipHandle* self) noexcept {
  return Guarded(__func__, [&] { return Relationship(self).Id(); });
}
Discord_RelationshipType Discord_RelationshipHandle_DiscordRelationshipType(
    Discord_RelationshipHandle* self) noexcept {
  return Guarded(__func__, [&] { return Relationship(self).DiscordRelationshipType(); });
}
Discord_RelationshipType Discord_RelationshipHandle_GameRelationshipType(
    Discord_RelationshipHandle* self) noexcept {
  return Guarded(__func__, [&] { return Relationship(self).GameRelationshipType(); });
}
bool Discord_RelationshipHandle_IsSpamRequest(Discord_RelationshipHandle* self) noexcept {
  return Guarded(__func__, [&] { return Relationship(self).IsSpamRequest(); });
}
bool Discord_RelationshipHandle_User(Discord_RelationshipHandle* self,
                                     Discord_UserHandle* out) noexcept {
  return Guarded(__func__, [&] {
    auto user = Relationship(self).User();
    // A relationship can lack a user; out then stays untouched, so test the result before using or
    // dropping it.
    if (!user) {
      return false;
    }
    // The optional is local to this call, so its value is moved into a heap object that the caller
    // owns and drops with Discord_UserHandle_Drop.
    out->opaque = new UserHandle(std::move(*user));
    return true;
  });
}

}  // extern "C"
