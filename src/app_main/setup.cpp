/*
 * Brings up the application behind the windows in dependency order: state first, then the runtime
 * and the dispatcher that work on it, then the shortcut and the tray. Each step returns early on
 * failure, leaving whatever was already placed in `core`.
 */
#include "app_main/setup.h"

#include "paths/paths.h"
#include "state/app_state.h"

namespace parvela {

tl::expected<void, error::AppError> setup(shell::Shell& shell, Core& core,
                                          state::AppState::Services services) {
  auto app = shell.app_handle();
  auto opened = state::setup_core(app, std::move(services));
  if (!opened) return tl::make_unexpected(std::move(opened).error());

  core.runtime = std::make_unique<runtime::Runtime>();
  core.dispatcher = std::make_unique<commands::Dispatcher>(opened->state, app, *core.runtime);
  // The shell gets a plain pointer, so `core` must keep its dispatcher for as long as the shell
  // may dispatch.
  shell.set_dispatch([dispatcher = core.dispatcher.get()](commands::Invocation invocation) {
    return dispatcher->dispatch(std::move(invocation));
  });

  auto shortcut = app->register_quick_drop_shortcut(opened->shortcut, std::nullopt);
  if (!shortcut) return tl::make_unexpected(std::move(shortcut).error());

  auto cache = paths::cache_dir();
  if (!cache) return tl::make_unexpected(state::setup_error(cache.error().to_string()));
  auto tray = shell.create_tray(*cache / "tray");
  if (!tray) return tl::make_unexpected(state::setup_error(tray.error()));
  return {};
}

}  // namespace parvela
