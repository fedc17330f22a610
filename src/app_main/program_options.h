#pragma once

#include <string>

#include <tl/expected.hpp>

#include "upload/service_bases.h"

namespace parvela {

// What the program's command line and environment ask for.
struct ProgramOptions {
  // `--automation` or PARVELA_AUTOMATION=1: the pages can be driven through WebDriver.
  bool automation = false;
  // Replacement upload service addresses; taken only together with automation, for tests.
  upload::ServiceBases bases;
};

// Reads `argv` and PARVELA_AUTOMATION. Other arguments are left to the launch record. The
// failure text says what is wrong.
tl::expected<ProgramOptions, std::string> read_program_options(int argc, char** argv);

}  // namespace parvela
