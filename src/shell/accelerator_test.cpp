/*
 * Runs a table of accelerator texts through to_x11_accelerator and compares each result with the
 * expected grabber text, where a null pointer stands for a refusal. The accepted rows cover
 * aliases, letter case and modifier order, the refused ones key number limits and bad parts.
 */
#include "shell/accelerator.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Accelerator, TranslatesSettingsTextsForTheKeyGrabber) {
  struct Case {
    const char* text;
    const char* grabbed;
  };
  // Output order does not follow input order: "Shift+Alt+Control+F12" must come out with Control,
  // Alt, Shift.
  for (const auto& [text, grabbed] : {
           Case{"CommandOrControl+Shift+Space", "<Control><Shift>space"},
           Case{"CmdOrCtrl+Alt+K", "<Control><Alt>k"},
           Case{"Shift+Alt+Control+F12", "<Control><Alt><Shift>F12"},
           Case{"Super+Digit", nullptr},
           Case{"Super+7", "<Super>7"},
           Case{"control+shift+arrowup", "<Control><Shift>Up"},
           Case{"Alt+PageDown", "<Alt>Page_Down"},
           Case{"Alt+Backspace", "<Alt>BackSpace"},
           Case{"Alt+Enter", "<Alt>Return"},
           Case{"F24", "F24"},
           Case{"Alt+F25", nullptr},
           Case{"Alt+F0", nullptr},
           Case{"Alt+F01", nullptr},
           Case{"", nullptr},
           Case{"Shift", nullptr},          // no key
           Case{"Shift+A+B", nullptr},      // two keys
           Case{"A+Shift", nullptr},        // modifier after the key
           Case{"Shift+Shift+A", nullptr},  // repeated modifier
           Case{"Ctrl++A", nullptr},        // empty part
           Case{"Ctrl+A+", nullptr},
           Case{"Hyper+A", nullptr},        // unknown modifier
           Case{"Ctrl+<Shift>a", nullptr},  // grabber syntax is not accepted as input
           Case{"Ctrl+\xC3\xA9", nullptr},  // not ASCII
       }) {
    auto translated = to_x11_accelerator(text);
    if (grabbed == nullptr) {
      EXPECT_FALSE(translated) << text << " -> " << translated.value_or("");
    } else {
      // No row expects "(none)", so an unexpected refusal fails the comparison and shows up
      // readably, without reading an empty optional.
      EXPECT_EQ(translated.value_or("(none)"), grabbed) << text;
    }
  }
}

}  // namespace
}  // namespace shell
