// The program itself under Xvfb: its real windows driven through WebKitWebDriver, its shortcut
// pressed with xdotool, its second launch and its failed starts as a user meets them.
#include <chrono>

#include "program_fixture.h"

namespace program_e2e {
namespace {

using std::chrono::milliseconds;
constexpr auto kWait = milliseconds(10000);
const std::string kMainTitle = "Parvela";
const std::string kQuickDropTitle = "Parvela \xE2\x80\x94 Zuder Ovev";

// Gives up only when something is plainly stuck: waits here end on conditions.
constexpr auto kGiveUp = milliseconds(60000);

// Handles count pages, so both windows have one from the start even though X shows just the main
// window. The test then goes through the command bridge, from accepted calls to three kinds of
// refusal, and ends by having the quick-drop page show its own window.
TEST_F(ProgramTest, StartsWithTheMainPageShownAndAnswersItsCommands) {
  start_session();
  auto handles = driver().window_handles();
  ASSERT_TRUE(handles) << handles.error();
  EXPECT_EQ(handles->size(), 2u);
  EXPECT_TRUE(eventually([&] { return window_visible(kMainTitle); }, kWait));
  EXPECT_FALSE(window_visible(kQuickDropTitle));

  switch_to_window("main");
  auto bootstrap = await_in_page("window.__PARVELA__.invoke('get_bootstrap', {})");
  ASSERT_TRUE(bootstrap.contains("ok")) << bootstrap.dump();
  EXPECT_EQ(bootstrap["ok"]["settings"]["shortcut"], "CommandOrControl+Shift+Space");
  // The history is empty because SetUp gave the program fresh folders with no earlier data.
  EXPECT_EQ(bootstrap["ok"]["history"], nlohmann::json::array());

  // A core refusal arrives as the error record, an unknown command as the shell's text.
  auto refused = await_in_page("window.__PARVELA__.invoke('scan_draft', {draftId: 'nope'})");
  EXPECT_EQ(refused["rejected"]["code"], "DRAFT_NOT_FOUND") << refused.dump();
  // Command names are matched with their case: get_bootstrap answered above, while Get_Bootstrap
  // is unknown.
  auto unknown = await_in_page("window.__PARVELA__.invoke('Get_Bootstrap', {})");
  EXPECT_EQ(unknown["rejected"], "Command Get_Bootstrap not found") << unknown.dump();
  // Argument keys are matched by exact spelling too, so job_id does not stand in for jobId and the
  // refusal names the key it wanted.
  auto missing = await_in_page("window.__PARVELA__.invoke('cancel_upload', {job_id: 'x'})");
  EXPECT_EQ(missing["rejected"], "command cancel_upload missing required key jobId");

  // The chat side answers from the start: the page shows no error banner.
  auto discord = await_in_page("window.__PARVELA__.invoke('discord_sdk_status', {})");
  EXPECT_EQ(discord["ok"]["available"], true) << discord.dump();

  EXPECT_TRUE(eventually(
      [&] { return await_in_page("document.querySelector('#root').childElementCount")["ok"] != 0; },
      kWait));
  EXPECT_EQ(await_in_page("document.body.innerText.includes('not found')")["ok"], false);
  keep_screenshot("main");
  switch_to_window("quick-drop");
  EXPECT_TRUE(await_in_page("window.__PARVELA__.invoke('show_quick_drop', {})").contains("ok"));
  EXPECT_TRUE(eventually([&] { return window_visible(kQuickDropTitle); }, kWait));
  keep_screenshot("quick-drop");
}

// Runs a table of window, operation and expected verdict. The same operation, window.minimize or
// window.toggleMaximize, is refused to quick-drop and granted to main, so the verdict must depend
// on the calling page and not on the operation alone.
TEST_F(ProgramTest, ChecksEveryShellOperationAgainstTheWindowsPermissions) {
  start_session();
  struct Case {
    const char* window;
    const char* op;
    bool allowed;
  };
  for (const auto& [window, op, allowed] :
       {Case{"quick-drop", "window.minimize", false},
        Case{"quick-drop", "window.toggleMaximize", false},
        Case{"quick-drop", "window.setTitle", false}, Case{"main", "clipboard.readImage", false},
        Case{"main", "window.toggleMaximize", true}, Case{"main", "window.toggleMaximize", true},
        Case{"main", "window.minimize", true}}) {
    switch_to_window(window);
    auto answer = await_in_page(std::string("window.__PARVELA__.call('") + op + "')");
    EXPECT_EQ(answer.contains("ok"), allowed) << window << " " << op << ": " << answer.dump();
    if (!allowed) {
      // The text matters as well as the refusal: an operation that was merely unknown or failing
      // would also lack "ok".
      EXPECT_NE(answer["rejected"].get<std::string>().find("not allowed"), std::string::npos);
    }
  }
  // Only web addresses reach the desktop's opener.
  switch_to_window("main");
  // The answer must hold "rejected" itself; a failure of the WebDriver call comes back under
  // "driver" and does not pass for a refusal.
  auto opened =
      await_in_page("window.__PARVELA__.call('opener.openUrl', {url: 'file:///etc/passwd'})");
  EXPECT_TRUE(opened.contains("rejected")) << opened.dump();
  // Write and read are chained in one promise, so the read starts after the write has been
  // answered.
  auto written = await_in_page(
      "window.__PARVELA__.call('clipboard.writeText', {text: 'lien'})"
      ".then(() => window.__PARVELA__.call('clipboard.readText'))");
  EXPECT_EQ(written["ok"], "lien") << written.dump();
}

TEST_F(ProgramTest, ClosingAWindowOnlyHidesIt) {
  start_session();
  switch_to_window("quick-drop");
  // The window starts hidden, so it is shown and seen first; otherwise the check that it
  // disappears after the close would hold without the close doing anything.
  ASSERT_TRUE(await_in_page("window.__PARVELA__.invoke('show_quick_drop', {})").contains("ok"));
  ASSERT_TRUE(eventually([&] { return window_visible(kQuickDropTitle); }, kWait));
  EXPECT_TRUE(await_in_page("window.__PARVELA__.call('window.close')").contains("ok"));
  EXPECT_TRUE(eventually([&] { return !window_visible(kQuickDropTitle); }, kWait));

  // The page lives on: shown again, it still answers without a reload.
  ASSERT_TRUE(await_in_page("window.__PARVELA__.invoke('show_quick_drop', {})").contains("ok"));
  EXPECT_TRUE(eventually([&] { return window_visible(kQuickDropTitle); }, kWait));
  EXPECT_TRUE(window_visible(kMainTitle));
}

// Two outcomes race to resolve one promise: the violation event, or a timer after 2000 ms that
// reports blocked as null. The first to resolve wins, so a null there means that no violation was
// heard in time.
TEST_F(ProgramTest, ContentSecurityPolicyBlocksAnInlineScript) {
  start_session();
  switch_to_window("main");
  // The listener is added before the script element, because appending an inline script runs it or
  // blocks it at once.
  auto result = await_in_page(
      "new Promise(resolve => {"
      "  document.addEventListener('securitypolicyviolation', e => resolve({blocked: "
      "e.violatedDirective, ran: window.__inlineRan === true}), {once: true});"
      "  const script = document.createElement('script');"
      "  script.textContent = 'window.__inlineRan = true';"
      "  document.body.appendChild(script);"
      "  setTimeout(() => resolve({blocked: null, ran: window.__inlineRan === true}), 2000);"
      "})");
  ASSERT_TRUE(result.contains("ok")) << result.dump();
  EXPECT_FALSE(result["ok"]["ran"].get<bool>());
  EXPECT_NE(result["ok"]["blocked"], nullptr) << result.dump();
}

TEST_F(ProgramTest, SecondLaunchShowsTheRunningMainWindowAndEnds) {
  start_session();
  switch_to_window("main");
  // The main window is hidden first, so that its return can be put down to the second launch.
  ASSERT_TRUE(await_in_page("window.__PARVELA__.call('window.close')").contains("ok"));
  ASSERT_TRUE(eventually([&] { return !window_visible(kMainTitle); }, kWait));

  // The second launch must end by itself within the wait; run_process would report -1 if it had to
  // kill it.
  auto second = run_process({PARVELA_PROGRAM}, env(), kWait);
  EXPECT_EQ(second.exit_status, 0) << second.output;
  EXPECT_TRUE(eventually([&] { return window_visible(kMainTitle); }, kWait));
}

TEST_F(ProgramTest, ShortcutShowsTheQuickDropWindow) {
  start_session();
  // Without this, a window that was already showing would make the final check pass with no key
  // pressed.
  ASSERT_FALSE(window_visible(kQuickDropTitle));
  ASSERT_NO_FATAL_FAILURE(settle_keyboard());
  ASSERT_EQ(run_process({"xdotool", "key", "ctrl+shift+space"}, env(), kGiveUp).exit_status, 0);
  EXPECT_TRUE(eventually([&] { return window_visible(kQuickDropTitle); }, kGiveUp));
}

// Another client holds Ctrl+Alt+K, so the request is rejected, yet the fallback Ctrl+Alt+J from
// the same request must work afterwards. The page gets the error even though a usable shortcut is
// in place.
TEST_F(ProgramTest, TakenShortcutFallsBackAndIsStillRefused) {
  start_session();
  KeyGrab taken("k", kControlKey | kAltKey);
  ASSERT_TRUE(taken.held());
  switch_to_window("main");
  auto answer = await_in_page(
      "window.__PARVELA__.invoke('register_quick_drop_shortcut', "
      "{shortcut: 'CommandOrControl+Alt+K', fallbackShortcut: 'CommandOrControl+Alt+J'})");
  EXPECT_EQ(answer["rejected"]["code"], "SHORTCUT_UNAVAILABLE") << answer.dump();
  EXPECT_EQ(answer["rejected"]["message"],
            "This shortcut is unavailable. Choose another key combination.");

  // Registration is checked by a real key press through X, which needs the keyboard settled first.
  ASSERT_NO_FATAL_FAILURE(settle_keyboard());
  ASSERT_EQ(run_process({"xdotool", "key", "ctrl+alt+j"}, env(), kGiveUp).exit_status, 0);
  EXPECT_TRUE(eventually([&] { return window_visible(kQuickDropTitle); }, kGiveUp));
}

// The combination is grabbed before the program starts, and no WebDriver session is used: the
// program is run directly and its exit status and output are examined.
TEST_F(ProgramTest, SavedShortcutThatCannotBeGrabbedEndsTheStart) {
  KeyGrab taken("space", kControlKey | kShiftKey);
  ASSERT_TRUE(taken.held());
  auto start = run_process({PARVELA_PROGRAM}, env(), milliseconds(30000));
  EXPECT_NE(start.exit_status, 0);
  // A program killed at the limit reports -1, which also differs from 0, so the check above alone
  // would accept a hang.
  EXPECT_NE(start.exit_status, -1) << "the program kept running";
  EXPECT_NE(start.output.find("Failed to setup app: error encountered during setup hook: "
                              "SHORTCUT_UNAVAILABLE: This shortcut is unavailable. Choose "
                              "another key combination.\n"),
            std::string::npos)
      << start.output;
}

TEST_F(ProgramTest, AnInvalidChatApplicationIdEndsTheStart) {
  // env() returns a reference to the fixture's own list, so the extra variable goes into a copy.
  auto with_bad_id = env();
  with_bad_id.push_back("PARVELA_DISCORD_APPLICATION_ID=my-app");
  auto start = run_process({PARVELA_PROGRAM}, with_bad_id, milliseconds(30000));
  EXPECT_NE(start.exit_status, 0);
  EXPECT_NE(start.exit_status, -1) << "the program kept running";
  EXPECT_NE(start.output.find("DISCORD_APPLICATION_ID_INVALID: PARVELA_DISCORD_APPLICATION_ID "
                              "must be a decimal Discord application ID."),
            std::string::npos)
      << start.output;
}

// Both display variables are removed, since either one could give the program a display to open.
TEST_F(ProgramTest, AShellThatCannotBeBuiltFailsWithItsReason) {
  std::vector<std::string> no_display;
  for (const auto& entry : env()) {
    if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=")) {
      no_display.push_back(entry);
    }
  }
  auto start = run_process({PARVELA_PROGRAM}, no_display, kWait);
  // Exactly 1 means an orderly exit: a death by signal is reported as 128 or more and a timeout as
  // -1.
  EXPECT_EQ(start.exit_status, 1);
  // Searching backwards from position 0 can match only at the start, so the message must be the
  // first thing written.
  EXPECT_EQ(start.output.rfind("Parvela failed to start: ", 0), 0u) << start.output;
}

}  // namespace
}  // namespace program_e2e
