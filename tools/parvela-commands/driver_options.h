#pragma once

#include <string>

#include <tl/expected.hpp>

#include "state/app_state.h"
#include "upload/service_bases.h"

namespace driver {

struct Options {
  bool help = false;  // print the usage and exit
  bool memory_credentials = false;
  upload::ServiceBases bases;  // replacing built-in service addresses
};

// Reads the command line; the failure text names the bad argument.
tl::expected<Options, std::string> parse_options(int argc, char** argv);
std::string usage();

// The credential store and service addresses the options ask for.
state::AppState::Services services(const Options& options);

}  // namespace driver
