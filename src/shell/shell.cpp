/*
 * Builds and runs the desktop shell: GTK windows whose page comes from the embedded assets, with
 * page messages carried to the core and events carried back. build() prepares GTK, the web context
 * and the page scheme; create_windows() and create_tray() add to that, and run() gives the calling
 * thread to the event loop. A page message either runs as a shell operation or goes to the
 * dispatch function, whose answer comes back through a resolver. Windows, tray and WebKit objects
 * belong to the main thread, so other threads queue their work there with run_on_main().
 */
#include "shell/shell.h"

#include <keybinder.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <utility>

#include "shell/page_message.h"

namespace shell {
namespace {

// The core's view of the shell. Window and shortcut operations run on the main thread; a call
// from another thread waits for it there.
class ShellAppHandle : public app::AppHandle {
 public:
  explicit ShellAppHandle(Shell& shell) : shell_(shell) {}

  void emit(std::string_view event, std::string_view payload_json) override {
    shell_.emit(event, payload_json);
  }
  tl::expected<void, error::AppError> show_quick_drop() override {
    return on_main([this] { return shell_.show_quick_drop(); });
  }
  tl::expected<void, error::AppError> register_quick_drop_shortcut(
      const std::string& shortcut, const std::optional<std::string>& fallback) override {
    return on_main([&] { return shell_.shortcut().replace(shortcut, fallback); });
  }

 private:
  // Runs `task` on the main thread and hands its result to the calling thread. The caller blocks
  // in result.get() until the result is set, which is why the task may capture the caller's locals
  // by reference.
  template <typename F>
  static auto on_main(F task) -> std::invoke_result_t<F&> {
    if (g_main_context_is_owner(g_main_context_default())) return task();
    std::promise<std::invoke_result_t<F&>> done;
    auto result = done.get_future();
    Shell::run_on_main([&] { done.set_value(task()); });
    return result.get();
  }

  // A plain reference: holding the shared handle does not keep the shell alive.
  Shell& shell_;
};

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the embedded page: exact paths of the asset store on "parvela://localhost", each with
// the content security policy of that page.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& config = *static_cast<const config::AppConfig*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (uri == nullptr || path == nullptr ||
      !std::string_view(uri).starts_with(std::string(kPageOrigin) + "/")) {
    finish_not_found(request);
    return;
  }
  auto asset = config.assets.find(path);
  if (!asset) {
    finish_not_found(request);
    return;
  }
  // Read before the bytes are moved out of the asset on the next line; after that only its type is
  // used.
  const auto size = static_cast<gint64>(asset->bytes.size());
  auto* bytes_owner = new std::string(std::move(asset->bytes));
  // The GBytes borrows the string's buffer instead of copying it, so the string lives on the heap
  // and is deleted with the last reference, which may be after this function has returned.
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(),
      [](gpointer owner) { delete static_cast<std::string*>(owner); }, bytes_owner);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              config.policy_for_page(path).c_str());
  // WebKit takes the type from these headers once any are set, and without it refuses the
  // stylesheet under nosniff.
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, so they are not released here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Gives an automation session the view of the existing main window instead of opening a new one;
// null when there is no such window.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer self) {
  auto* window = static_cast<Shell*>(self)->window("main");
  return window != nullptr ? window->view() : nullptr;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const auto& identity = shell->config().identity;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(identity.product_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), shell);
}

}  // namespace

// GTK has to be initialised before anything else here, and the scheme registered before a window
// loads a page from it, so windows are left to a later create_windows(). The shell and the scheme
// handler both keep the address of `config`, which must therefore outlive them.
tl::expected<std::unique_ptr<Shell>, std::string> Shell::build(const config::AppConfig& config,
                                                               ShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return tl::make_unexpected("no display: GTK could not be initialised");
  }
  keybinder_init();
  // The page keeps nothing in the browser's own storage, so nothing of WebKit goes to disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  std::unique_ptr<Shell> shell(new Shell(config, options, context));
  const std::string scheme(kPageScheme);
  // The cast only gets the address through the untyped user data; serve_asset reads it back as
  // const.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset,
                                         const_cast<config::AppConfig*>(&config), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), shell.get());
  }
  return shell;
}

// Takes over the caller's reference to `context`. The callbacks capture `this`, so the shell must
// stay at one address. The shortcut drops the result of show_quick_drop() because a key press has
// no caller to tell.
Shell::Shell(const config::AppConfig& config, ShellOptions options, WebKitWebContext* context)
    : config_(config),
      options_(options),
      context_(context),
      events_([this](const std::string& entries) { deliver_to_pages(entries); }),
      shortcut_([this] { (void)show_quick_drop(); }),
      app_handle_(std::make_shared<ShellAppHandle>(*this)) {}

// The tray goes first because its actions call back into the shell. The windows are cleared by
// hand because members are destroyed only after this body, when the shell's reference to the
// context would already be gone.
Shell::~Shell() {
  tray_.reset();
  windows_.clear();
  g_object_unref(context_);
}

// A label that already has a window is skipped, so a second record with the same label, or a
// second call, creates nothing new.
void Shell::create_windows() {
  for (const auto& record : config_.windows) {
    if (!record.create_at_start || windows_.contains(record.label)) continue;
    windows_.emplace(std::string(record.label),
                     std::make_unique<Window>(*this, record, options_.automation));
  }
}

// The map keeps ownership; the pointer is good until the shell is destroyed.
Window* Shell::window(std::string_view label) {
  auto found = windows_.find(label);
  return found != windows_.end() ? found->second.get() : nullptr;
}

void Shell::set_dispatch(Dispatch dispatch) { dispatch_ = std::move(dispatch); }

app::AppHandlePtr Shell::app_handle() { return app_handle_; }

void Shell::emit(std::string_view event, std::string_view payload_json) {
  events_.post(event, payload_json);
}

// Off the main thread the call returns without waiting for a queued task. The task is moved to the
// heap and deleted after it has run, on the thread that ran it, so whatever it captured is
// released there too. An exception from a queued task is swallowed, while one from the inline call
// reaches the caller.
void Shell::run_on_main(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          // Nothing may unwind into GLib.
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::show_window(std::string_view label, bool centre) {
  if (auto* found = window(label)) found->show(centre);
}

tl::expected<void, error::AppError> Shell::show_quick_drop() {
  auto* quick = window("quick-drop");
  if (quick == nullptr) {
    return tl::make_unexpected(
        error::AppError("WINDOW_NOT_FOUND", "The Zuder Ovev window is unavailable."));
  }
  quick->show(/*centre=*/false);
  return {};
}

// `ready` is queued before gtk_main() starts, so it runs inside the loop, and its high priority
// puts it ahead of sources with the default priority.
void Shell::run(std::function<void()> ready) {
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* task = static_cast<std::function<void()>*>(data);
        try {
          (*task)();
        } catch (...) {
          // Nothing may unwind into GLib; a start that cannot finish ends the program.
          quit(1);
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(ready)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  gtk_main();
}

// _exit() skips the flushing that a normal exit does, so buffered output would be lost without
// these two calls.
void Shell::quit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

// A window that currently shows some other page is skipped, so events go only to the application's
// own pages.
void Shell::deliver_to_pages(const std::string& entries) {
  for (auto& [label, window] : windows_) {
    if (window->shows_own_page()) window->deliver_events(entries);
  }
}

void Shell::handle_page_message(Window& window, std::string_view json_text,
                                std::function<void(std::string envelope)> reply) {
  auto message = parse_page_message(json_text);
  if (!message) {
    reply(error_text_envelope(message.error()));
    return;
  }
  if (auto* shell_message = std::get_if<ShellMessage>(&*message)) {
    run_shell_operation(window, shell_message->op, shell_message->args, std::move(reply));
    return;
  }
  auto& invoke = std::get<InvokeMessage>(*message);
  // Empty until set_dispatch() is called, and again after set_dispatch(nullptr); calling an empty
  // function would throw.
  if (!dispatch_) {
    reply(error_text_envelope("Parvela is still starting."));
    return;
  }
  // The reply holds the page's WebKit objects, which only the main thread may release. The
  // answer moves it to the main thread rather than leaving a copy with the resolver, whose last
  // copy may go on the thread that answered.
  commands::Resolver resolver([reply = std::move(reply)](bool ok, std::string json) mutable {
    // The envelope is built on the answering thread, and only the reply itself waits for the main
    // thread. A success with the JSON `1` becomes {"ok":true,"value":1}.
    run_on_main([reply = std::move(reply),
                 envelope = ok ? ok_envelope(json) : error_envelope(json)] { reply(envelope); });
  });
  const std::string command = invoke.command;
  // The invocation gets a copy of the resolver, so one is left here to reject the command when
  // dispatch_ returns false for a name it does not take.
  if (!dispatch_(commands::Invocation{invoke.command, std::move(invoke.args), resolver})) {
    resolver.reject_text(commands::not_found_message(command));
  }
}

}  // namespace shell

namespace shell {

// The actions capture `this`, so the tray must not outlive the shell. On failure tray_ stays as it
// was.
tl::expected<void, std::string> Shell::create_tray(const std::filesystem::path& icon_folder) {
  Tray::Actions actions{
      .open = [this] { show_window("main", /*centre=*/true); },
      .quick = [this] { show_window("quick-drop", /*centre=*/false); },
      .quit = [] { quit(0); },
  };
  auto tray = Tray::create(config_.identity.identifier, config_.default_window_icon.data(),
                           config::kDefaultIconSide, icon_folder, std::move(actions));
  if (!tray) return tl::make_unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

}  // namespace shell
