/*
 * Reads the automation switch from the environment or the command line, and replacement service
 * addresses from flags followed by a URL. Arguments it does not know are skipped without an error.
 */
#include "app_main/program_options.h"

#include <cstdlib>
#include <string_view>

namespace parvela {

tl::expected<ProgramOptions, std::string> read_program_options(int argc, char** argv) {
  ProgramOptions options;
  const char* variable = std::getenv("PARVELA_AUTOMATION");
  // Only the exact value "1" counts; "true" does not.
  options.automation = variable != nullptr && std::string_view(variable) == "1";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--automation") {
      options.automation = true;
    } else if (upload::ServiceBases::is_flag(argument)) {
      if (i + 1 >= argc) return tl::make_unexpected(std::string(argument) + " needs a URL");
      // The increment consumes the URL, so the loop does not read it as a flag.
      auto set = options.bases.set(argument, argv[++i]);
      if (!set) return tl::make_unexpected(std::move(set).error());
    }
  }
  // Pointing uploads elsewhere is for tests of the program: a plain start never does it.
  if (!options.bases.empty() && !options.automation) {
    // Decided after the loop, so --automation may also follow the address flags.
    return tl::make_unexpected("upload service addresses can be replaced only with --automation");
  }
  return options;
}

}  // namespace parvela
