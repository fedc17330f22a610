// Certificates for the Discord fake when it answers under the service's real host names: a CA of
// its own and a leaf for discord.com, gateway.discord.gg, cdn.discordapp.com, localhost and
// 127.0.0.1. Made once per process with the `openssl` command, removed at exit.
#pragma once

#include <filesystem>

#include "support/test_pki.h"

namespace discord_fake {

struct DiscordPki {
  std::filesystem::path ca_certificate;  // trust it through SSL_CERT_FILE
  test_support::CertificatePair service;
};

// Throws std::runtime_error when `openssl` fails.
const DiscordPki& discord_service_pki();

}  // namespace discord_fake
