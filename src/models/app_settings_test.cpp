/*
 * Pins the JSON form of the settings: exact output, lossless round trips, and the wording of each
 * refusal. Most inputs are the default document with one piece changed, so a failure points at
 * that piece. Text goes through the stored-text reader, and a few cases use the parsed-value
 * reader to show that both accept the same data.
 */
#include "models/app_settings.h"

#include <string>

#include <gtest/gtest.h>

namespace models {
namespace {

// Key order and the lack of spaces matter: tests compare output with this text exactly and also
// slice it at fixed offsets, so a change to the first member shifts those slices.
constexpr const char* kDefaultsJson =
    R"({"locale":"fr","theme":"system","shortcut":"CommandOrControl+Shift+Space",)"
    R"("scannerEnabled":true,"scanArchives":false,"historyRetentionDays":90,)"
    R"("copyLinkAfterUpload":true})";

TEST(AppSettingsTest, DefaultsAreWrittenByteForByte) {
  EXPECT_EQ(to_json_text(AppSettings::defaults()), kDefaultsJson);
}

TEST(AppSettingsTest, RoundTripsThroughValueAndText) {
  // Each field differs from its default, so a reader that fell back to a default would be caught.
  // The shortcut needs quote escaping and holds a non-ASCII letter; the day count is the largest
  // 32-bit value.
  AppSettings settings{
      .locale = "en",
      .theme = "dark",
      .shortcut = "Alt+Ä/\"x\"",
      .scanner_enabled = false,
      .scan_archives = true,
      .history_retention_days = 4294967295u,
      .copy_link_after_upload = false,
  };
  const std::string text = to_json_text(settings);
  EXPECT_EQ(read_app_settings_text(text), settings);
  EXPECT_EQ(read_app_settings(nlohmann::json::parse(text)), settings);
  EXPECT_EQ(read_app_settings_text(kDefaultsJson), AppSettings::defaults());
}

// The defaults with one member's raw JSON replaced (or removed when `value` is null).
std::string defaults_with(const std::string& key, const char* value) {
  // Works on the raw text so that ill-typed values can be put in. The value is taken to end at the
  // first comma or brace after the colon, which holds because no default value contains either.
  std::string text = kDefaultsJson;
  const std::size_t start = text.find("\"" + key + "\":");
  const std::size_t end = text.find_first_of(",}", text.find(':', start));
  if (value == nullptr) {
    const bool last = text[end] == '}';
    // One comma must go with the member: the one before it for the last member, otherwise the one
    // after. Removing locale erases indexes 1 to 14, its trailing comma included, and leaves
    // {"theme":...
    return last ? text.erase(start - 1, end - start + 1) : text.erase(start, end - start + 1);
  }
  return text.replace(start, end - start, "\"" + key + "\":" + value);
}

TEST(AppSettingsTest, ReaderRefusalsNameTheReason) {
  // Reasons are compared whole, so rewording a message breaks this test. 4294967296 is one past
  // the 32-bit range and counts as an invalid value, while 90.0 is an invalid type although it is
  // whole. The duplicate case puts a theme in front of the defaults, whose own opening brace is
  // skipped by the + 1.
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {defaults_with("copyLinkAfterUpload", nullptr), "missing field `copyLinkAfterUpload`"},
      {defaults_with("locale", nullptr), "missing field `locale`"},
      {"{}", "missing field `locale`"},
      {defaults_with("theme", "null"), "invalid type: null, expected a string"},
      {defaults_with("scannerEnabled", "null"), "invalid type: null, expected a boolean"},
      {defaults_with("historyRetentionDays", "null"), "invalid type: null, expected u32"},
      {defaults_with("scanArchives", "\"true\""),
       "invalid type: string \"true\", expected a boolean"},
      {defaults_with("shortcut", "7"), "invalid type: integer `7`, expected a string"},
      {defaults_with("locale", "[\"fr\"]"), "invalid type: sequence, expected a string"},
      {defaults_with("historyRetentionDays", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {defaults_with("historyRetentionDays", "-1"), "invalid value: integer `-1`, expected u32"},
      {defaults_with("historyRetentionDays", "1.5"),
       "invalid type: floating point `1.5`, expected u32"},
      {defaults_with("historyRetentionDays", "90.0"),
       "invalid type: floating point `90.0`, expected u32"},
      {R"({"theme":"dark",)" + std::string(kDefaultsJson + 1), "duplicate field `theme`"},
      {"[]", "invalid type: sequence, expected struct AppSettings"},
      {"\"fr\"", "invalid type: string \"fr\", expected struct AppSettings"},
      {"null", "invalid type: null, expected struct AppSettings"},
      // A refused member wins over a missing one, whatever the order of the fields.
      {R"({"copyLinkAfterUpload":1})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto settings = read_app_settings_text(c.text);
    // Must stop here on success, since error() may only be read when there is no value.
    ASSERT_FALSE(settings.has_value());
    EXPECT_EQ(settings.error().message, c.reason);
  }
}

TEST(AppSettingsTest, ReaderAcceptsAnyDayCountAndIgnoresUnknownKeys) {
  // Both ends of the 32-bit range pass, because the reader sets no limit of its own on days.
  for (const char* days : {"0", "5000", "4294967295"}) {
    auto settings = read_app_settings_text(defaults_with("historyRetentionDays", days));
    ASSERT_TRUE(settings.has_value()) << settings.error().message;
    EXPECT_EQ(settings->history_retention_days, std::stoul(days));
  }
  // Unknown members of any type, even repeated ones, are skipped with their value.
  const std::string extra =
      R"({"zzz":{"a":[1,null]},"locale":"fr","extra":null,"extra":3,"Locale":true,)" +
      std::string(kDefaultsJson + 15);
  auto settings = read_app_settings_text(extra);
  ASSERT_TRUE(settings.has_value()) << settings.error().message;
  EXPECT_EQ(*settings, AppSettings::defaults());
  EXPECT_EQ(to_json_text(*settings), kDefaultsJson);
}

TEST(AppSettingsTest, StoredTextMustHoldExactlyOneObject) {
  // Space, tab, carriage return and line feed are JSON's whitespace and may surround the object;
  // the form feed below is not, so it is refused. The 20-character prefix ends inside the "theme"
  // key.
  EXPECT_TRUE(read_app_settings_text(std::string(" \t\r\n") + kDefaultsJson + " \n").has_value());
  for (const std::string& text :
       {std::string(kDefaultsJson) + "x", std::string(kDefaultsJson) + "{}", std::string(""),
        std::string(kDefaultsJson).substr(0, 20), std::string(kDefaultsJson) + "\f"}) {
    SCOPED_TRACE(text);
    auto settings = read_app_settings_text(text);
    ASSERT_FALSE(settings.has_value());
    // Only the words "parse error" are looked for, as the rest of the message depends on where
    // parsing stopped.
    EXPECT_NE(settings.error().message.find("parse error"), std::string::npos)
        << settings.error().message;
  }
}

// Parsing stores a non-negative number as unsigned, so text input does not reach the signed case;
// assigning an int does, and the reader must accept both.
TEST(AppSettingsTest, ValueReaderTakesSignedIntegersBuiltInCode) {
  nlohmann::json value = nlohmann::json::parse(kDefaultsJson);
  value["historyRetentionDays"] = 30;  // a signed integer in nlohmann's model
  ASSERT_TRUE(read_app_settings(value).has_value());
  EXPECT_EQ(read_app_settings(value)->history_retention_days, 30u);
}

}  // namespace
}  // namespace models
