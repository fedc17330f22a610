#pragma once

namespace parvela {

// The program: builds the configuration, claims the single instance, builds the shell, then
// runs the event loop, which starts the windows and the setup step. Returns only when the start
// fails before the event loop or when this is a second launch:
//   0   a second launch that handed over to the running instance
//   1   the shell could not be built ("Parvela failed to start: " and the reason on stderr)
//   101 the configuration failed to build
// A failed setup step ends the process with status 1 from inside the loop, after "Failed to
// setup app: error encountered during setup hook: " and the error on stderr; "Quit" in the tray
// ends it with 0.
//
// Automation (a WebDriver session over the windows) is allowed only with the argument
// "--automation" or PARVELA_AUTOMATION=1 in the environment.
int run(int argc, char** argv);

int main(int argc, char** argv);

}  // namespace parvela
