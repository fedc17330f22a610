// The shell with its real windows (under Xvfb): events reach every page, payloads stay data,
// navigation stays on the application's scheme.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

// GTK, X11, fontconfig, D-Bus (the accessibility bus) and WebKit keep some allocations to the end
// of the process by design; the leak checker is told about those libraries only.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11.so\nleak:libxcb.so\nleak:libfontconfig.so\nleak:libjavascriptcoregtk\n"
         "leak:libwebkit2gtk\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\nleak:libgio-2.0.so\nleak:libdbus-1.so\n";
}

namespace shell {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the main context until `done` holds or `limit` passes.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return done();
}

// Evaluates `script` in the page and returns its value as JSON text (none on failure).
std::optional<std::string> evaluate(Window& window, const std::string& script) {
  struct Result {
    bool finished = false;
    std::optional<std::string> json;
  } result;
  webkit_web_view_evaluate_javascript(
      window.view(), script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, nullptr);
        if (value != nullptr) {
          gchar* json = jsc_value_to_json(value, 0);
          if (json != nullptr) out->json = json;
          g_free(json);
          g_object_unref(value);
        }
        out->finished = true;
      },
      &result);
  spin_until([&] { return result.finished; });
  return result.json;
}

class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new config::AppConfig(*config::generate_config());
    auto built = Shell::build(*config_, {});
    ASSERT_TRUE(built) << built.error();
    shell_ = built->release();
    shell_->create_windows();
    for (const char* label : {"main", "quick-drop"}) {
      Window* window = shell_->window(label);
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(spin_until([&] {
        return window->shows_own_page() && !webkit_web_view_is_loading(window->view()) &&
               evaluate(*window, "typeof window.__PARVELA__") == "\"object\"";
      })) << label;
    }
  }
  // The shell lives as long as the process, as in the program.

  static config::AppConfig* config_;
  static Shell* shell_;
};

config::AppConfig* ShellTest::config_ = nullptr;
Shell* ShellTest::shell_ = nullptr;

TEST_F(ShellTest, MainIsShownAndQuickDropHiddenAtStart) {
  EXPECT_TRUE(shell_->window("main")->visible());
  EXPECT_FALSE(shell_->window("quick-drop")->visible());
  EXPECT_EQ(shell_->window("other"), nullptr);
}

TEST_F(ShellTest, EventsFromAnyThreadReachBothPagesAsData) {
  for (const char* label : {"main", "quick-drop"}) {
    evaluate(*shell_->window(label),
             "window.got = []; window.__PARVELA__.listen('upload-progress', e => "
             "window.got.push(e.payload)); true");
  }
  const std::string tricky =
      R"({"message":"</script><script>window.pwned=1</script>\u2028'\"","n":1})";
  std::thread emitter([&] {
    shell_->emit("upload-progress", tricky);
    shell_->emit("upload-progress", "not json");  // dropped
    shell_->emit("upload-progress", R"({"n":2})");
    shell_->emit("other-event", R"({"n":3})");
  });
  emitter.join();
  for (const char* label : {"main", "quick-drop"}) {
    Window& window = *shell_->window(label);
    ASSERT_TRUE(spin_until([&] { return evaluate(window, "window.got.length") == "2"; })) << label;
    auto got = nlohmann::json::parse(*evaluate(window, "window.got"));
    EXPECT_EQ(got[0], nlohmann::json::parse(tricky)) << label;
    EXPECT_EQ(got[1]["n"], 2);
    EXPECT_EQ(evaluate(window, "window.pwned === undefined"), "true");
  }
}

// A burst larger than one batch: every event reaches every page once, in emitting order, with
// its payload as it was sent, across event names.
TEST_F(ShellTest, ABurstOfEventsReachesBothPagesWholeAndInOrder) {
  constexpr int kEvents = 3000;
  for (const char* label : {"main", "quick-drop"}) {
    evaluate(*shell_->window(label),
             "window.burst = []; for (const name of ['upload-progress', "
             "'discord://presence-updated']) window.__PARVELA__.listen(name, e => "
             "window.burst.push([e.event, e.payload])); true");
  }
  const std::string text = std::string(200, 'x') + "\"\\\u2028…";
  auto entry = [&](int n) {
    return nlohmann::json::array({n % 5 == 0 ? "discord://presence-updated" : "upload-progress",
                                  {{"n", n}, {"text", text}}});
  };
  std::thread emitter([&] {
    for (int n = 0; n < kEvents; ++n) {
      const nlohmann::json sent = entry(n);
      shell_->emit(sent[0].get<std::string>(), sent[1].dump());
    }
  });
  emitter.join();
  ASSERT_GT(kEvents * entry(0).dump().size(), 2 * EventHub::kBatchBytes);
  for (const char* label : {"main", "quick-drop"}) {
    Window& window = *shell_->window(label);
    const std::string count = std::to_string(kEvents);
    ASSERT_TRUE(spin_until([&] { return evaluate(window, "window.burst.length") == count; }))
        << label;
    const auto got = nlohmann::json::parse(*evaluate(window, "window.burst"));
    for (int n = 0; n < kEvents; ++n) ASSERT_EQ(got[n], entry(n)) << label << " entry " << n;
  }
}

TEST_F(ShellTest, NavigationAwayFromTheApplicationsPagesIsRefused) {
  Window& main = *shell_->window("main");
  evaluate(main, "location.href = 'http://127.0.0.1:9/elsewhere'; true");
  evaluate(main, "window.open('http://127.0.0.1:9/popup'); true");
  spin_until([] { return false; }, std::chrono::seconds(1));  // time for a navigation
  EXPECT_TRUE(main.shows_own_page()) << webkit_web_view_get_uri(main.view());
  EXPECT_EQ(evaluate(main, "typeof window.__PARVELA__"), "\"object\"");
}

// A page message's reply holds the page's WebKit objects, which only the main thread may let
// go, even when the thread that answered keeps its copy of the resolver for a while.
TEST_F(ShellTest, AReplyAnsweredOnAnotherThreadIsReleasedOnTheMainThread) {
  struct Witness {
    explicit Witness(std::thread::id& released_on) : released_on_(released_on) {}
    ~Witness() { released_on_ = std::this_thread::get_id(); }
    std::thread::id& released_on_;
  };
  g_main_context_acquire(nullptr);  // owned by this thread, as inside the event loop
  std::thread answering;
  // The page's own calls meanwhile are not ours to answer.
  shell_->set_dispatch([&answering](commands::Invocation invocation) {
    if (invocation.command != "test_answer_later" || answering.joinable()) return false;
    answering = std::thread([resolver = std::move(invocation.resolver)] {
      resolver.resolve("1");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    return true;
  });
  std::thread::id released_on;
  std::optional<std::string> envelope;
  shell_->handle_page_message(*shell_->window("main"),
                              R"({"kind":"invoke","command":"test_answer_later"})",
                              [witness = std::make_shared<Witness>(released_on),
                               &envelope](std::string answer) { envelope = std::move(answer); });
  EXPECT_TRUE(spin_until([&] { return envelope.has_value(); }));
  if (answering.joinable()) answering.join();
  spin_until([] { return false; }, std::chrono::milliseconds(100));
  shell_->set_dispatch(nullptr);
  g_main_context_release(nullptr);
  EXPECT_EQ(envelope, R"({"ok":true,"value":1})");
  EXPECT_EQ(released_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

TEST_F(ShellTest, TrayWithoutAHostStandsAndRunsItsMenuItems) {
  std::string pattern = (std::filesystem::temp_directory_path() / "parvela-tray.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  int opened = 0, quick = 0, quit = 0;
  auto tray = Tray::create("com.tolvane.parvela", config_->default_window_icon.data(),
                           config::kDefaultIconSide, std::filesystem::path(pattern) / "tray",
                           {[&] { ++opened; }, [&] { ++quick; }, [&] { ++quit; }});
  ASSERT_TRUE(tray) << tray.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(pattern) / "tray" /
                                               "parvela-tray.png"));
  // Xvfb has no tray host: the indicator falls back to a status icon after a while.
  spin_until([] { return false; }, std::chrono::seconds(3));
  for (const char* id : {"open", "quick", "quick", "quit", "Open", ""}) (*tray)->activate(id);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(quick, 2);
  EXPECT_EQ(quit, 1);
  tray->reset();
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace shell
