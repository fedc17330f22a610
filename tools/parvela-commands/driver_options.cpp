/*
 * Turns the command line into Options, then Options into the services the core starts with.
 * Parsing stops at the first bad argument and returns its text.
 */
#include "driver_options.h"

#include <memory>
#include <string_view>

#include "secrets/memory_credential_store.h"

namespace driver {

std::string usage() {
  return "usage: parvela-commands [--help] [--memory-credentials]\n" +
         upload::ServiceBases::usage();
}

tl::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--help" || name == "-h") {
      // Parsing goes on after this flag, so a bad argument later on still fails.
      options.help = true;
      continue;
    }
    if (name == "--memory-credentials") {
      options.memory_credentials = true;
      continue;
    }
    if (!upload::ServiceBases::is_flag(name)) {
      return tl::make_unexpected("unknown argument " + std::string(name));
    }
    if (i + 1 >= argc) return tl::make_unexpected(std::string(name) + " needs a URL");
    // Takes the next argument as the value and steps past it, so it is not read as a flag.
    auto set = options.bases.set(name, argv[++i]);
    if (!set) return tl::make_unexpected(std::move(set).error());
  }
  return options;
}

state::AppState::Services services(const Options& options) {
  state::AppState::Services services;
  if (options.memory_credentials) {
    services.credentials = std::make_shared<secrets::MemoryCredentialStore>();
  }
  // Without the memory flag, credentials keeps its default.
  services.hosts = options.bases.apply();
  return services;
}

}  // namespace driver
