/*
 * Carries the program from its arguments to the event loop: options, configuration,
 * single-instance claim, shell, then the loop, whose start callback creates the windows and runs
 * the setup step. The shell, the core and the services are locals of one function and the
 * callbacks hold references to them, so they have to stay in scope for as long as the loop runs.
 * Failures before the loop become exit statuses, while a failed setup asks the shell to quit.
 */
#include "app_main/run.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <iostream>

#include "app_main/config_thread.h"
#include "app_main/program_options.h"
#include "app_main/setup.h"
#include "app_main/tls_warm_up.h"
#include "shell/shell.h"
#include "shell/single_instance.h"

namespace parvela {
namespace {

shell::Launch this_launch(int argc, char** argv) {
  shell::Launch launch;
  for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i]);
  std::error_code failure;
  // The error_code overload does not throw: when the folder has been deleted, the launch carries
  // an empty working folder instead.
  launch.working_folder = std::filesystem::current_path(failure).string();
  return launch;
}

int failed_to_start(const std::string& reason) {
  std::cerr << "Parvela failed to start: " << reason << "\n";
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  // GTK would apply the user's locale to the whole process, and with it printf's decimal comma.
  gtk_disable_setlocale();

  auto options = read_program_options(argc, argv);
  if (!options) return failed_to_start(options.error());

  auto built = build_config_on_thread();
  if (!built) {
    std::cerr << "Parvela: the generated application configuration failed while being created: "
              << built.error() << "\n";
    return 101;
  }
  const config::AppConfig& config = *built;

  // Two levels of result: an error means the claim itself failed, while a success holding an empty
  // guard means another instance already runs. Claiming before the shell is built lets a second
  // launch leave without creating one.
  auto guard = shell::InstanceGuard::claim(shell::instance_folder(config.identity.identifier),
                                           this_launch(argc, argv));
  if (!guard) return failed_to_start(guard.error());
  if (!*guard) return 0;  // the running instance shows itself

  // The handle needs a name: a discarded jthread would be joined at once and the start would wait
  // for the warm-up.
  const std::jthread tls_warm_up = warm_up_tls();
  auto shell = shell::Shell::build(config, {.automation = options->automation});
  if (!shell) return failed_to_start(shell.error());

  (*guard)->listen([&shell = **shell](shell::Launch) {
    // The window is looked up and shown inside a task for the main thread, not in the listener's
    // own callback.
    shell::Shell::run_on_main([&shell] {
      if (auto* main = shell.window("main")) main->show(/*centre=*/false);
    });
  });

  Core core;
  state::AppState::Services services;
  services.hosts = options->bases.apply();
  (*shell)->run([&shell = **shell, &core, &services] {
    shell.create_windows();
    tl::expected<void, error::AppError> done;
    try {
      done = setup(shell, core, services);
    } catch (const std::exception& failure) {
      // Such as a worker pool whose threads cannot be created: a failed start like any other.
      done = tl::make_unexpected(state::setup_error(failure.what()));
    }
    if (!done) {
      std::cerr << "Failed to setup app: error encountered during setup hook: "
                << done.error().to_string() << "\n";
      shell::Shell::quit(1);
    }
  });
  return 0;
}

int main(int argc, char** argv) { return run(argc, argv); }

}  // namespace parvela
