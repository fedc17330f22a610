#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "webdriver_client.h"

namespace program_e2e {

// What a finished child process left.
struct Finished {
  int exit_status = -1;  // -1 when it did not end in time (it was killed)
  std::string output;    // standard output and error together
};

// Runs `argv` with `env` and waits at most `limit`.
Finished run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     std::chrono::milliseconds limit);

// A JavaScript string literal of `text` (JSON's quoting is valid JavaScript).
std::string js_string(const std::string& text);

// Polls `done` every 100 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The title X shows for the Zuder Ovev window.
inline const std::string kQuickDropWindowTitle = "Parvela \xE2\x80\x94 Zuder Ovev";

// X modifier masks, for KeyGrab.
inline constexpr unsigned kShiftKey = 1u << 0;
inline constexpr unsigned kControlKey = 1u << 2;
inline constexpr unsigned kAltKey = 1u << 3;

// Holds a key combination on the X display the way another program would, until destroyed.
class KeyGrab {
 public:
  // `keysym` such as "space"; `modifiers` of the masks above.
  KeyGrab(const char* keysym, unsigned modifiers);
  KeyGrab(const KeyGrab&) = delete;
  KeyGrab& operator=(const KeyGrab&) = delete;
  ~KeyGrab();
  // Whether the X server gave the grab: not when another client holds the combination.
  bool held() const { return held_; }

 private:
  void* display_ = nullptr;
  int keycode_ = 0;
  unsigned modifiers_ = 0;
  bool held_ = false;
};

// A fresh user for the program (home, data, cache, config and runtime folders of its own) and,
// on demand, a WebDriver session on the program started for automation. Everything it starts
// is stopped by id when the test ends.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The program's environment: this process's, with the fresh folders.
  const std::vector<std::string>& env() const { return env_; }

  // Sets a variable of the program's environment; call before start_session().
  void set_env(const std::string& name, const std::string& value);

  // Starts WebKitWebDriver and a session on the program started with `--automation` and
  // `arguments`; fails the test when it cannot.
  void start_session(const std::vector<std::string>& arguments = {});
  WebDriverClient& driver() { return *driver_; }

  // Switches the session to the page of window `label` ("main" or "quick-drop").
  void switch_to_window(const std::string& label);
  // Runs `expression` (a promise) in the current page; {"ok": value} or {"rejected": value}.
  nlohmann::json await_in_page(const std::string& expression);

  // Polls the page until `condition` (a JavaScript expression) is true, at most `limit`.
  bool page_eventually(const std::string& condition, std::chrono::milliseconds limit);
  // Types `text` into the main page's paste box the way React hears it and presses its button,
  // which makes the text a draft and starts its scan. Fails the test when the box never shows.
  void prepare_typed_text(const std::string& text);

  // Call before pressing keys with xdotool. Its first key on a display makes the X server
  // announce a new keyboard, on which the program grabs its shortcut anew; a shortcut pressed in
  // between reaches the focused window instead. This presses a lone Shift and returns once the
  // main page (which has the focus) heard it, when the program has dealt with the announcement.
  // Leaves the session on the main page.
  void settle_keyboard();

  // Whether X shows a window of exactly this title.
  bool window_visible(const std::string& title);
  // Has the core show the Zuder Ovev window, and switches the session to its page; fails the
  // test when X never shows it.
  void show_quick_drop_window();

  // Saves a screenshot of the current page in test-artifacts/program/<name>.png.
  void keep_screenshot(const std::string& name);

 private:
  void stop_spawned();

  std::filesystem::path root_;
  std::vector<std::string> env_;
  pid_t driver_pid_ = -1;
  std::unique_ptr<WebDriverClient> driver_;
};

}  // namespace program_e2e
