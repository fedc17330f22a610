// The identity every request of the library carries: its user agent and its super properties.
// Each call builds a fresh value.
#pragma once

#include <json/json.h>

#include <string>

namespace discord {

inline constexpr const char* BROWSER = "Discord Embedded";

// "Discord Embedded/" and the library version.
std::string GetUserAgent();

// {"browser", "browser_user_agent", "browser_version", "client_build_number", "client_version",
//  "design_id", "native_build_number", "os", "release_channel"}
Json::Value GetSuperProperties();

// Standard Base64 of the compact super properties, final line feed included: the default
// "X-Super-Properties" value.
std::string GetBase64SuperProperties();

}  // namespace discord
