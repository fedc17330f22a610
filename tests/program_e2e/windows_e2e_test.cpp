// The program's two windows, each with its own page: what the user changes in one shows in the
// other the next time that one is shown.
#include <chrono>
#include <string>

#include "program_fixture.h"

namespace program_e2e {
namespace {

using std::chrono::milliseconds;
// Generous: the program runs under the sanitizers on a loaded machine.
constexpr auto kWait = milliseconds(30000);

const std::string kDropTitle = "document.querySelector('.drop-zone h2')?.textContent";

// Presses the first button under `container` (a selector) whose text is `text`.
std::string press(const std::string& container, const std::string& text) {
  return "[...document.querySelectorAll(" + js_string(container + " button") +
         ")].find(b => b.textContent === " + js_string(text) + ").click()";
}

TEST_F(ProgramTest, ALanguageAndThemeChosenInTheMainWindowShowInTheQuickDropWindow) {
  start_session();
  ASSERT_FALSE(HasFatalFailure());

  // The Zuder Ovev page loaded hidden at the start, in the default language.
  switch_to_window("quick-drop");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(page_eventually(kDropTitle + " === 'Déposez ce que vous voulez partager'", kWait))
      << await_in_page(kDropTitle).dump();

  // English and the dark theme, chosen on the main window's settings screen and saved.
  switch_to_window("main");
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(page_eventually("document.querySelector('.sidebar__settings') !== null", kWait));
  ASSERT_TRUE(await_in_page("document.querySelector('.sidebar__settings').click()").contains("ok"));
  ASSERT_TRUE(page_eventually("document.querySelector('.settings-page') !== null", kWait));
  ASSERT_TRUE(await_in_page(press(".segmented", "Sombre")).contains("ok"));
  ASSERT_TRUE(await_in_page(press(".segmented", "English")).contains("ok"));
  ASSERT_TRUE(
      page_eventually("window.__PARVELA__.invoke('get_bootstrap', {}).then(b => "
                      "b.settings.locale === 'en' && b.settings.theme === 'dark')",
                      kWait))
      << "the settings were never saved";

  // Shown again, the Zuder Ovev window speaks English in the dark theme.
  show_quick_drop_window();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(page_eventually(kDropTitle + " === 'Drop what you want to share'", kWait))
      << await_in_page(kDropTitle).dump();
  EXPECT_EQ(await_in_page("document.documentElement.lang")["ok"], "en");
  EXPECT_EQ(await_in_page("document.documentElement.dataset.theme")["ok"], "dark");
  keep_screenshot("quick-drop-after-main-settings");
}

}  // namespace
}  // namespace program_e2e
