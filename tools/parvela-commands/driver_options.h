#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "state/app_state.h"

namespace driver {

struct Options {
  bool memory_credentials = false;
  // Hosts ("host[:port]", read from https://host[:port] bases) replacing the built-in ones.
  std::optional<std::string> tolvane_host;          // its API, and by default the two below
  std::optional<std::string> tolvane_share_host;    // share links
  std::optional<std::string> tolvane_storage_host;  // presigned object storage
  std::optional<std::string> gofile_upload_host;
  std::optional<std::string> gofile_api_host;
  std::optional<std::string> gofile_share_host;
};

// Reads the command line; the failure text names the bad argument.
tl::expected<Options, std::string> parse_options(int argc, char** argv);
std::string usage();

// The credential store and service addresses the options ask for.
state::AppState::Services services(const Options& options);

}  // namespace driver
