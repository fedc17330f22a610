#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app/app_handle.h"
#include "commands/dispatcher.h"
#include "config/app_config.h"
#include "error/app_error.h"
#include "shell/event_hub.h"
#include "shell/quick_drop_shortcut.h"
#include "shell/tray.h"
#include "shell/window.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace shell {

// The scheme the embedded page is served under; pages live at "parvela://localhost/<path>".
inline constexpr std::string_view kPageScheme = "parvela";
inline constexpr std::string_view kPageOrigin = "parvela://localhost";

struct ShellOptions {
  // Lets a WebDriver session drive the windows (WebKitWebDriver). Off unless a test asks.
  bool automation = false;
};

// The desktop shell over GTK 3 and WebKitGTK: the windows of the configuration, the page served
// from the embedded assets under its own scheme with the content security policy, the page
// bridge (commands to the core, shell operations checked against the window's permission set,
// events to every page), the tray and the global Zuder Ovev shortcut.
//
// Lives on the main thread and as long as the process; only emit(), run_on_main() and the
// application handle may be used from other threads.
class Shell {
 public:
  // Initialises GTK (fails without a display) and the web context with the page scheme.
  static tl::expected<std::unique_ptr<Shell>, std::string> build(const config::AppConfig& config,
                                                                 ShellOptions options);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell();

  // Creates every window the configuration creates at start, hidden or shown as it says.
  void create_windows();
  Window* window(std::string_view label);

  // Where commands of the pages go; until it is set they are refused.
  using Dispatch = std::function<bool(commands::Invocation)>;
  void set_dispatch(Dispatch dispatch);

  // The application as the core sees it; valid as long as the shell.
  app::AppHandlePtr app_handle();

  // Any thread: `event` with `payload_json` to every page.
  void emit(std::string_view event, std::string_view payload_json);
  // Any thread: runs `task` on the main thread, inline when already there.
  static void run_on_main(std::function<void()> task);

  // Looks the window up, centres it when asked, shows it and gives it the focus; a missing
  // window or a failing step is ignored.
  void show_window(std::string_view label, bool centre);
  // "WINDOW_NOT_FOUND" when there is no Zuder Ovev window.
  tl::expected<void, error::AppError> show_quick_drop();
  QuickDropShortcut& shortcut() { return shortcut_; }
  // The tray icon with its menu, its icon file written into `icon_folder`; the reason when it
  // cannot be built.
  tl::expected<void, std::string> create_tray(const std::filesystem::path& icon_folder);

  // Runs `ready` once the event loop runs, then the loop itself until quit().
  void run(std::function<void()> ready);
  // Ends the process at once with `status`; nothing is torn down.
  [[noreturn]] static void quit(int status);

  const config::AppConfig& config() const { return config_; }
  WebKitWebContext* web_context() const { return context_; }

  // A message from the page of `window`; answers through `reply` exactly once, on the main
  // thread. Used by the windows.
  void handle_page_message(Window& window, std::string_view json_text,
                           std::function<void(std::string envelope)> reply);

 private:
  Shell(const config::AppConfig& config, ShellOptions options, WebKitWebContext* context);
  void deliver_to_pages(const std::string& entries);
  void run_shell_operation(Window& window, std::string_view op, const nlohmann::json& args,
                           std::function<void(std::string envelope)> reply);

  const config::AppConfig& config_;
  ShellOptions options_;
  WebKitWebContext* context_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  Dispatch dispatch_;
  EventHub events_;
  QuickDropShortcut shortcut_;
  std::unique_ptr<Tray> tray_;
  app::AppHandlePtr app_handle_;
};

}  // namespace shell
