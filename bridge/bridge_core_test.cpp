/*
 * Checks the bridge's escaping, id parsing, seconds formatting and state reporting against exact
 * expected results. The formatting test under a comma-decimal locale changes the whole process
 * through an object whose destructor sets the "C" locale again, so tests that run later do not
 * inherit it. The state test hands the core a recorder as its event context and compares the
 * gathered events in order.
 */
#include "bridge/bridge_core.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "bridge/bridge_cache.h"

namespace bridge {
namespace {

TEST(JsonEscape, MapsQuotesBackslashesAndControlBytesOnly) {
  const struct {
    // Held as `std::string` so that a NUL byte can be a case: `std::string(1, '\0')` has length 1,
    // where the literal "\0" would convert to an empty string.
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},        {"say \"hi\"", "say \\\"hi\\\""},
      {"a\\b", "a\\\\b"},        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"\x1b[0m", "\\u001b[0m"}, {std::string(1, '\0'), "\\u0000"},
      {"\x1f", "\\u001f"},       {"\x7f/\xc3\xa9", "\x7f/\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_escape(c.in), c.out) << c.in;
}

// Text from the service may hold any bytes; what reaches the application is valid UTF-8 with
// one U+FFFD for each ill-formed part.
TEST(JsonEscape, ReplacesEachIllFormedUtf8PartWithOneReplacementCharacter) {
  // The number of replacements follows where decoding breaks off. In E0 80 AF the 80 may not
  // follow E0, so each byte is a part of its own; E2 82 is a valid beginning, so both bytes make
  // one part.
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xff", r},
      {"a\x80z", "a" + r + "z"},
      {"\xc3", r},
      {"\xc3(", r + "("},
      {"\xc0\xaf", r + r},                  // overlong "/"
      {"\xe0\x80\xaf", r + r + r},          // overlong, three bytes
      {"\xed\xa0\x80", r + r + r},          // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xf5\x80", r + r},
      {"\xe2\x82", r},  // a character cut short: one replacement
      {"\xf0\x9f\x98", r},
      {"\xf0\x9f\x98\"x", r + "\\\"x"},
      {"\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",
       "\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_escape(c.in), c.out) << ::testing::PrintToString(c.in);
}

TEST(ParseId, AcceptsOnlyNonZeroDecimalIdsThatFit) {
  EXPECT_EQ(parse_id("00042"), 42u);
  EXPECT_EQ(parse_id("18446744073709551615"), UINT64_MAX);
  // 18446744073709551616 is one past the largest value and is refused only at its last digit, so
  // it tests the exact edge of the overflow check.
  for (const char* refused : {"", "0", "000", "18446744073709551616", "99999999999999999999", "+5",
                              "-5", " 5", "5 ", "1e3", "0x10"})
    EXPECT_FALSE(parse_id(refused).has_value()) << refused;
  EXPECT_FALSE(parse_id(nullptr).has_value());
}

// A comma-decimal locale in force for the life of the object: the system's, else one made with
// localedef in a private folder that goes with the object.
class CommaLocale {
 public:
  // Each way out that finds no usable locale leaves `active_` false, so the test is skipped there
  // instead of failing.
  CommaLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
      active_ = true;
      return;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "parvela-bridge-locale.XXXXXX").string();
    // `mkdtemp` writes the real name over the X's in place, hence the mutable string. `folder_` is
    // set only after it succeeds, so the destructor has nothing to remove otherwise.
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    const std::string command =
        "localedef -i de_DE -f UTF-8 -c " + (folder_ / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
    // `localedef` can exit non-zero for mere warnings and still write the locale, so it counts as
    // failed only when the output is absent too.
    if (std::system(command.c_str()) != 0 && !std::filesystem::exists(folder_ / "de_DE.UTF-8"))
      return;
    // Has to come before the next `setlocale`, which looks in this folder only once `LOCPATH`
    // names it.
    setenv("LOCPATH", folder_.c_str(), 1);
    active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    // With an error code `remove_all` reports a failed removal without throwing; an exception
    // leaving the destructor would end the process.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  // A copy's destructor would reset the locale and delete the folder while the first object still
  // needed both.
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return active_; }

 private:
  std::filesystem::path folder_;
  bool active_ = false;
};

TEST(FormatSeconds, SixDecimalsWithAPointUnderACommaLocale) {
  const CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale can be made here";
  char shown[32];
  std::snprintf(shown, sizeof shown, "%f", 1.5);
  EXPECT_STREQ(shown, "1,500000");  // the locale is really in force
  EXPECT_EQ(format_seconds(0), "0.000000");
  EXPECT_EQ(format_seconds(1.5f), "1.500000");
  EXPECT_EQ(format_seconds(12.25f), "12.250000");
}

// Waits are held between 0 and 7200 seconds: 7199.75 passes unchanged, 7200.25 becomes 7200, and
// NaN becomes 0. JSON has no number for infinity or NaN, so printing either would break the event
// text.
TEST(FormatSeconds, AWaitThatIsNoNumberOrOutOfRangeStaysAJsonNumber) {
  const float infinity = std::numeric_limits<float>::infinity();
  const struct {
    float in;
    const char* out;
  } cases[] = {
      {infinity, "7200.000000"}, {std::numeric_limits<float>::max(), "7200.000000"},
      {1e9f, "7200.000000"},     {7200.25f, "7200.000000"},
      {7199.75f, "7199.750000"}, {-infinity, "0.000000"},
      {-1.0f, "0.000000"},       {std::numeric_limits<float>::quiet_NaN(), "0.000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_seconds(c.in), c.out) << c.in;
}

struct Delivered {
  std::vector<std::pair<int, std::string>> events;
  // Copies the bytes during the call, because `set_state` builds the text in a local string that
  // is gone once it returns.
  static void record(void* context, int32_t kind, const uint8_t* json, size_t len) {
    static_cast<Delivered*>(context)->events.emplace_back(
        kind, std::string(reinterpret_cast<const char*>(json), len));
  }
};

TEST(SetState, ReportsAChangeOrADetailAndStoresEitherWay) {
  Delivered delivered;
  BridgeCore core(1, &Delivered::record, &delivered);
  // A new core already starts as Disconnected, so this is no change and reports nothing.
  set_state(core, BridgeState::Disconnected);
  EXPECT_TRUE(delivered.events.empty());
  set_state(core, BridgeState::Authorizing);
  set_state(core, BridgeState::Authorizing);
  set_state(core, BridgeState::Authorizing, "still \"waiting\"");
  const std::vector<std::pair<int, std::string>> expected = {
      {1, R"({"state":"authorizing"})"},
      {1, R"({"state":"authorizing","detail":"still \"waiting\""})"},
  };
  EXPECT_EQ(delivered.events, expected);

  // Disabling stops only the delivery: the Error state is still stored, and the event count stays
  // at 2.
  core.enabled = false;
  set_state(core, BridgeState::Error, "gone");
  EXPECT_EQ(delivered.events.size(), 2u);
  EXPECT_EQ(core.state, BridgeState::Error);
}

}  // namespace
}  // namespace bridge
