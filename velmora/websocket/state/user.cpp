#include "websocket/state/user.h"

#include "websocket/json_utils.h"

namespace discord {

bool User::FromJson(const Json::Value& json, bool partial) {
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

}  // namespace discord
