/*
 * Reads users, relationships and ids out of JSON that may have missing or ill-typed members,
 * falling back to defaults or earlier values.
 */
#include "websocket/state/user.h"

#include "websocket/json_utils.h"

namespace discord {

uint64_t SnowflakeFromJson(const Json::Value& value) {
  // Null, arrays and objects stop here and give 0.
  if (!value.isString() && !value.isIntegral()) {
    return 0;
  }
  return JsonAsUInt64(value).value_or(0);
}

bool HasMember(const Json::Value& object, const char* key) {
  return object.isObject() && object.isMember(key);
}

uint64_t SnowflakeMember(const Json::Value& object, const char* key) {
  return SnowflakeFromJson(JsonMember(object, key));
}

bool User::FromJson(const Json::Value& json, bool partial) {
  // The id gets a flag of its own, which is dropped, so that it can't affect the answer.
  bool idChanged = false;
  SetFieldFromJson(json, id, "id", idChanged, false);

  bool changed = false;
  SetFieldFromJson(json, username, "username", changed, partial);
  SetFieldFromJson(json, discriminator, "discriminator", changed, partial);
  SetFieldFromJson(json, avatar, "avatar", changed, partial);
  SetFieldFromJson(json, banner, "banner", changed, partial);
  SetFieldFromJson(json, globalName, "global_name", changed, partial);
  SetFieldFromJson(json, bot, "bot", changed, partial);
  SetFieldFromJson(json, system, "system", changed, partial);
  SetFieldFromJson(json, mfaEnabled, "mfa_enabled", changed, partial);
  // Read by hand because an unusable value, such as -1 or a missing member, keeps the earlier
  // number even in a full read.
  if (const Json::Value& premium = JsonMember(json, "premium_type");
      premium.isIntegral() && premium.isUInt()) {
    if (premiumType != premium.asUInt()) {
      premiumType = premium.asUInt();
      changed = true;
    }
  }
  SetFieldFromJson(json, publicFlags, "public_flags", changed, partial);
  return changed;
}

void Relationship::FromJson(const Json::Value& json) {
  bool changed = false;
  id = 0;
  SetFieldFromJson(json, id, "id", changed, false);
  const Json::Value& typeMember = JsonMember(json, "type");
  // A number outside the 32-bit signed range gives 0, the same as a missing type.
  type = typeMember.isIntegral() && typeMember.isInt() ? typeMember.asInt() : 0;
  // Existing records are read again in place, so old values are reset first.
  isSpamRequest = false;
  hasPlayedGame = false;
  SetFieldFromJson(json, isSpamRequest, "is_spam_request", changed, false);
  SetFieldFromJson(json, hasPlayedGame, "has_played_game", changed, false);
}

}  // namespace discord
