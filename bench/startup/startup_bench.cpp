// Two figures of the program's shell, under Xvfb (run it with scripts/headless):
//  1. from the start of main() to the first command of the page answered (the page asks for its
//     bootstrap data as it starts), through the same steps as the program: the configuration
//     thread, the shell, both windows, setup;
//  2. 64,000 "upload-progress" events emitted from a worker thread until both pages have
//     received all of them (target: under a second on an idle machine).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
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

}  // namespace

int main() {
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
  std::fflush(stdout);
  shell::Shell::quit(all ? 0 : 1);
}
