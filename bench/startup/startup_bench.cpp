// Two figures of the program's shell, under Xvfb (run it with scripts/headless):
//  1. from the start of main() to the first command of the page answered (the page asks for its
//     bootstrap data as it starts), through the same steps as the program: the configuration
//     thread, the shell, both windows, setup;
//  2. 64,000 "upload-progress" events emitted from a worker thread until both pages have
//     received all of them (target: under a second on an idle machine);
//  3. for scale, the floor under figure 1 on this machine: the same start of GTK and WebKit, two
//     windows of which one is shown, each loading a one-line page that posts one message, timed
//     from the start of main() of a fresh process (this program run again with --bare-page) to
//     the first message. No program can answer before that.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app_main/config_thread.h"
#include "app_main/setup.h"
#include "app_main/tls_warm_up.h"
#include "bench_target.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;
const auto kStarted = Clock::now();
constexpr long kEvents = 64000;
constexpr double kMaxEventsMs = 1000;
constexpr long kTotal = 262144000;

double ms_since(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

std::optional<long> evaluate_number(shell::Window& window, const char* script) {
  struct Result {
    bool finished = false;
    std::optional<long> number;
  } result;
  webkit_web_view_evaluate_javascript(
      window.view(), script, -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, nullptr)) {
          if (jsc_value_is_number(value)) out->number = jsc_value_to_int32(value);
          g_object_unref(value);
        }
        out->finished = true;
      },
      &result);
  spin_until([&] { return result.finished; }, std::chrono::seconds(10));
  return result.number;
}

// The floor (figure 3): GTK, an ephemeral web context with a scheme of its own, two views, and a
// page whose only script posts one message.
int bare_page() {
  gtk_disable_setlocale();
  if (!gtk_init_check(nullptr, nullptr)) return std::fprintf(stderr, "no display\n"), 1;
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(
      context, "bare",
      [](WebKitURISchemeRequest* request, gpointer) {
        static constexpr char kPage[] =
            "<!doctype html><script>webkit.messageHandlers.bare.postMessage(1)</script>";
        GInputStream* stream =
            g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
        webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
        g_object_unref(stream);
      },
      nullptr, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  double first_message_ms = -1;
  g_signal_connect(
      content, "script-message-received::bare",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer out) {
        auto& ms = *static_cast<double*>(out);
        if (ms < 0) ms = ms_since(kStarted);
      }),
      &first_message_ms);
  for (bool shown : {true, false}) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    if (shown) gtk_widget_show(window);
  }
  if (!spin_until([&] { return first_message_ms >= 0; }, std::chrono::seconds(30))) return 1;
  std::printf("%.0f\n", first_message_ms);
  return 0;
}

// Runs this program again with --bare-page and reads its figure.
std::optional<double> floor_ms(const char* self) {
  gchar* out = nullptr;
  gint status = 0;
  const gchar* argv[] = {self, "--bare-page", nullptr};
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  std::optional<double> figure;
  if (g_spawn_check_wait_status(status, nullptr) && out != nullptr) {
    const long parsed = std::strtol(out, nullptr, 10);
    if (parsed > 0) figure = static_cast<double>(parsed);
  }
  g_free(out);
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-page") == 0) return bare_page();
  gtk_disable_setlocale();
  auto config = parvela::build_config_on_thread();
  if (!config) return std::fprintf(stderr, "configuration: %s\n", config.error().c_str()), 1;
  const std::jthread tls_warm_up = parvela::warm_up_tls();
  auto shell = shell::Shell::build(*config, {});
  if (!shell) return std::fprintf(stderr, "shell: %s\n", shell.error().c_str()), 1;

  parvela::Core core;
  (*shell)->create_windows();
  if (auto done = parvela::setup(**shell, core); !done) {
    std::fprintf(stderr, "setup: %s\n", done.error().to_string().c_str());
    return 1;
  }
  // Time the first answer by wrapping the dispatcher's resolver. The answer may come on another
  // thread.
  std::atomic<double> first_answer_ms{-1};
  (*shell)->set_dispatch([&](commands::Invocation invocation) {
    commands::Resolver original = invocation.resolver;
    invocation.resolver = commands::Resolver([&, original](bool ok, std::string json) {
      double unset = -1;
      first_answer_ms.compare_exchange_strong(unset, ms_since(kStarted));
      ok ? original.resolve(std::move(json)) : original.reject(std::move(json));
    });
    return core.dispatcher->dispatch(std::move(invocation));
  });
  if (!spin_until([&] { return first_answer_ms >= 0; }, std::chrono::seconds(30))) {
    std::fprintf(stderr, "no command was answered within 30 s\n");
    return 1;
  }
  constexpr double kStartTargetMs = 600;  // on an idle machine
  std::printf("start to first answered command: %.0f ms (target <= %.0f ms)%s\n",
              first_answer_ms.load(), kStartTargetMs,
              bench::verdict(first_answer_ms <= kStartTargetMs));

  shell::Window* windows[] = {(*shell)->window("main"), (*shell)->window("quick-drop")};
  for (auto* window : windows) {
    spin_until(
        [&] {
          return evaluate_number(*window, "typeof window.__PARVELA__ === 'object' ? 1 : 0") == 1;
        },
        std::chrono::seconds(10));
    evaluate_number(*window,
                    "window.received = 0; window.__PARVELA__.listen('upload-progress', () => "
                    "window.received++); 0");
  }
  const auto emitting = Clock::now();
  std::thread emitter([&shell] {
    for (long i = 1; i <= kEvents; ++i) {
      (*shell)->emit(
          "upload-progress",
          fmt::format(
              R"({{"jobId":"5f0c9a4e-2b7d-4c1e-9a3f-0d6b8e2c1a74","stage":"uploading","bytesSent":{},"totalBytes":{},"message":"Envoi vers Tolvane Drop…"}})",
              i * 4096, kTotal));
    }
  });
  // Poll the pages every 20 ms only: a poll is itself a script evaluation in both pages.
  bool all = false;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!all && Clock::now() < deadline) {
    const auto next = Clock::now() + std::chrono::milliseconds(20);
    spin_until([&] { return Clock::now() >= next; }, std::chrono::seconds(1));
    all = true;
    for (auto* window : windows) {
      if (evaluate_number(*window, "window.received").value_or(0) < kEvents) all = false;
    }
  }
  const double elapsed = ms_since(emitting);
  emitter.join();
  std::printf("%ld upload-progress events to 2 pages: %.0f ms (target < %.0f ms)%s%s\n", kEvents,
              elapsed, kMaxEventsMs, bench::verdict(all && elapsed < kMaxEventsMs),
              all ? "" : " (not all arrived within 60 s)");
  // After the figures above, so that the two processes never share the machine.
  if (auto bare = floor_ms(argv[0])) {
    std::printf(
        "floor of the start here: a bare page's first message through GTK and WebKit alone: %.0f "
        "ms (no target)\n",
        *bare);
  } else {
    std::printf("floor of the start here: the bare page gave no figure\n");
  }
  std::fflush(stdout);
  shell::Shell::quit(all ? 0 : 1);
}
