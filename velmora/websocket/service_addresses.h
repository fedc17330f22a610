// Where the library reaches the chat service: the HTTP API, the web pages, the CDN, and the
// rewrite applied to the gateway's resume address. The gateway's own address is never a setting:
// it always comes from the API's "GET /gateway".
//
// Settings with the service's real addresses as defaults. Readable from any thread; the setters
// are internal (not exported) and exist so that tests can point the library at a fake service.
#pragma once

#include <string>

namespace discord {

struct ServiceAddresses {
  // Ends in "/api/v9"; paths such as "/gateway" are appended as they are.
  std::string apiBase = "https://discord.com/api/v9";
  std::string webBase = "https://discord.com";
  std::string cdnBase = "https://cdn.discordapp.com";
  // A resume address ("resume_gateway_url" of READY) containing `shortGatewayHost` has its first
  // occurrence replaced by `replacementGatewayHost`. The service names its regional gateways
  // under "discord.gg" ("wss://gateway-us-east1-b.discord.gg"), which is also its short invite
  // domain; the defaults keep that host as it is ("discord.gg" for "discord.gg"), so a resume
  // address is used as the service gave it. A test or a deployment that reaches the gateway under
  // another name sets both.
  std::string shortGatewayHost = "discord.gg";
  std::string replacementGatewayHost = "discord.gg";
};

// A copy of the settings in force.
ServiceAddresses CurrentServiceAddresses();

// Internal: replaces the settings for everything started afterwards.
void SetServiceAddresses(ServiceAddresses addresses);
// Internal: back to the defaults.
void ResetServiceAddresses();

// `url` with the first occurrence of `addresses.shortGatewayHost` replaced by
// `addresses.replacementGatewayHost` (plain text, no parsing); unchanged when the short host is
// empty or absent.
std::string SubstituteGatewayHost(std::string url, const ServiceAddresses& addresses);

}  // namespace discord
