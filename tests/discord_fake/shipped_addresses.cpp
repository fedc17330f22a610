/*
 * Tells whether the process runs where the real host names lead to the fake, and starts a fake
 * that answers there with a fixed gateway address.
 */
#include "discord_fake/shipped_addresses.h"

#include <cstdlib>
#include <string_view>

#include "discord_fake/discord_pki.h"

namespace discord_fake {

bool inside_private_namespace() {
  const char* inside = std::getenv("DISCORD_FAKE_NAMESPACE");
  // An unset variable and a value other than exactly "1" both count as outside.
  return inside != nullptr && std::string_view(inside) == "1";
}

std::unique_ptr<DiscordFake> start_at_shipped_addresses() {
  DiscordFake::Options options;
  options.port = 443;
  options.identity = discord_service_pki().service;
  auto fake = std::make_unique<DiscordFake>(options);
  fake->route("GET", "/gateway", [](const RecordedRequest&) {
    HttpReply reply;
    reply.body = R"({"url":"wss://gateway.discord.gg"})";
    return reply;
  });
  return fake;
}

}  // namespace discord_fake
