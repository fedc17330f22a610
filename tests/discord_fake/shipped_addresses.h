// The Discord fake as the library's shipped addresses reach it, inside the private network
// namespace of tests/discord_fake/run_in_namespace.sh.
#pragma once

#include <memory>

#include "discord_fake/discord_fake.h"

namespace discord_fake {

// True inside run_in_namespace.sh, where discord.com, gateway.discord.gg and cdn.discordapp.com
// resolve to 127.0.0.1. Tests that need the shipped addresses skip elsewhere.
bool inside_private_namespace();

// A fake on 127.0.0.1:443 with the service's names in its certificate (signed by
// discord_service_pki()'s CA), whose "GET /gateway" names wss://gateway.discord.gg.
std::unique_ptr<DiscordFake> start_at_shipped_addresses();

}  // namespace discord_fake
