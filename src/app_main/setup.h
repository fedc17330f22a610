#pragma once

#include <memory>

#include <tl/expected.hpp>

#include "commands/dispatcher.h"
#include "error/app_error.h"
#include "runtime/runtime.h"
#include "shell/shell.h"
#include "state/app_state.h"

namespace parvela {

// What setup brings up and the running program keeps for the rest of the process.
struct Core {
  std::unique_ptr<runtime::Runtime> runtime;
  std::unique_ptr<commands::Dispatcher> dispatcher;
};

// The setup step, on the main thread once the windows exist: the per-user folders, the
// application state (over `services`, the chat client last) and the saved settings, the dispatcher
// handed to the shell, the saved Zuder Ovev shortcut (no fallback), then the tray. The first
// failure is returned and ends the start.
tl::expected<void, error::AppError> setup(shell::Shell& shell, Core& core,
                                          state::AppState::Services services = {});

}  // namespace parvela
