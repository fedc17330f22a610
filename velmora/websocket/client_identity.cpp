/*
 * Builds the library's description of itself in three layers: the user agent joins BROWSER and the
 * version, the properties object embeds that text beside the version and build numbers, and the
 * Base64 form encodes the object's JSON, so a new version shows up in all three.
 */
#include "websocket/client_identity.h"

#include "common/sdk_version.h"
#include "common/string_utils.h"
#include "websocket/json_utils.h"

namespace discord {

std::string GetUserAgent() { return std::string(BROWSER) + "/" + SdkVersion::VersionString(); }

Json::Value GetSuperProperties() {
  const std::string version = SdkVersion::VersionString();
  Json::Value properties(Json::objectValue);
  properties["os"] = "Mac OS X";
  properties["browser"] = BROWSER;
  properties["browser_version"] = version;
  properties["release_channel"] = "unknown";
  properties["native_build_number"] = SdkVersion::BuildNumber();
  properties["client_build_number"] = SdkVersion::BuildNumber();
  properties["client_version"] = version;
  properties["browser_user_agent"] = GetUserAgent();
  properties["design_id"] = 0;
  return properties;
}

std::string GetBase64SuperProperties() {
  return util::Base64Encode(WriteCompactJson(GetSuperProperties()));
}

}  // namespace discord
