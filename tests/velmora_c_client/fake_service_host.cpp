// Serves the fake Discord service on 127.0.0.1:443 under the service's real host names, for the
// C program's run inside the private network namespace (run_against_fake.sh). Writes the path of
// the CA to trust into the file named by its argument once it serves, and serves until its
// standard input ends.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "discord_fake/discord_fake.h"
#include "discord_fake/discord_pki.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velmora_fake_service_host <ready file>\n";
    return 2;
  }
  try {
    const discord_fake::DiscordPki& pki = discord_fake::discord_service_pki();
    discord_fake::DiscordFake::Options options;
    options.port = 443;
    options.identity = pki.service;
    discord_fake::DiscordFake fake(options);
    {
      std::ofstream ready(std::string(argv[1]) + ".part");
      ready << pki.ca_certificate.string() << "\n";
    }
    std::rename((std::string(argv[1]) + ".part").c_str(), argv[1]);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "fake service: " << error.what() << "\n";
    return 1;
  }
}
