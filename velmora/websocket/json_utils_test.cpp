/*
 * Pins down how JSON text is written, parsed and copied into fields, including odd input that must
 * neither throw nor disturb a field. Most field tests are tables: each row presets a field with a
 * marker, runs one setter and compares both the field and, where it matters, the change flag. The
 * marker shows whether the setter left the field alone.
 */
#include "websocket/json_utils.h"

#include <gtest/gtest.h>

namespace discord {
namespace {

Json::Value Parse(std::string_view text) { return ParseJson(text); }

TEST(JsonUtilsTest, WritesCompactSortedAsciiWithOneLineFeed) {
  // Members are added in the order z, a, m to show that the output order comes from the keys. The
  // three bytes of the value under "a" are the UTF-8 form of U+20AC, which has to come out as one
  // escape.
  Json::Value value(Json::objectValue);
  value["z"] = 1;
  value["a"] = "\xe2\x82\xac";
  value["m"] = Json::Value(Json::arrayValue);
  value["m"].append(true);
  EXPECT_EQ(WriteCompactJson(value), "{\"a\":\"\\u20ac\",\"m\":[true],\"z\":1}\n");
}

TEST(JsonUtilsTest, ParsingNeverThrows) {
  EXPECT_TRUE(ParseJson("").isNull());
  EXPECT_TRUE(ParseJson("{").isObject() || ParseJson("{").isNull());
  // Nesting this deep makes the reader throw, so this covers the catch in ParseOutsideJson rather
  // than an ordinary syntax error.
  std::string deep(100000, '[');
  EXPECT_NO_THROW(ParseJson(deep));
}

// jsoncpp alone refuses the first of these outright, writes a lone low half as bytes that are not
// UTF-8, and joins a high half with whatever escape follows it.
TEST(JsonUtilsTest, LoneSurrogateEscapesReadAsTheReplacementCharacter) {
  constexpr const char* kReplacement = "\xef\xbf\xbd";
  const struct {
    const char* json;  // one JSON string
    std::string expected;
  } cases[] = {
      {R"("\ud800")", kReplacement},
      {R"("\uDBFF")", kReplacement},
      {R"("\udc00")", kReplacement},
      {R"("a\ud800b")", std::string("a") + kReplacement + "b"},
      {R"("\ud800\u0041")", std::string(kReplacement) + "A"},
      {R"("\ud800\n")", std::string(kReplacement) + "\n"},
      {R"("\ude00\ud83d")", std::string(kReplacement) + kReplacement},
      {R"("\ud800\ud83d\ude00")", std::string(kReplacement) + "\xf0\x9f\x98\x80"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      // An escaped backslash, then plain letters.
      {R"("\\ud800")", "\\ud800"},
      {R"("\\\ud800")", std::string("\\") + kReplacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const Json::Value value = Parse(std::string(R"({"name":)") + c.json + "}");
    // Stops the test here on a wrong kind, before asString is called on it.
    ASSERT_TRUE(value["name"].isString());
    EXPECT_EQ(value["name"].asString(), c.expected);
  }
  // Names are strings too.
  EXPECT_TRUE(Parse(R"({"\udfff":1})").isMember(kReplacement));
}

TEST(JsonUtilsTest, UnsignedFieldsReadTextsNumbersAndNothingElse) {
  // 1234567890123456789 is above 2^53, so a detour through a double would alter its last digits.
  // The "huge" text has twenty nines and is refused at the last one, where the 64-bit range would
  // be exceeded.
  const Json::Value json = Parse(R"({
    "text": "1234567890123456789", "number": 1234567890123456789, "blank": "  42abc",
    "real": 7.9, "bool": true, "null": null, "negative": -1, "word": "abc", "array": [1],
    "huge": "99999999999999999999", "object": {}
  })");
  const struct {
    const char* key;
    uint64_t expected;  // 555 = the field was left as it was
  } cases[] = {
      {"text", 1234567890123456789u},
      {"number", 1234567890123456789u},
      {"blank", 42},
      {"real", 7},
      {"bool", 1},
      {"null", 0},
      {"missing", 0},
      {"negative", 555},
      {"word", 555},
      {"array", 555},
      {"huge", 555},
      {"object", 555},
  };
  for (const auto& c : cases) {
    // No row converts to 555, so finding it afterwards means the setter did not write, and the
    // flag must then still be false.
    uint64_t field = 555;
    bool changed = false;
    SetFieldFromJson(json, field, c.key, changed, false);
    EXPECT_EQ(field, c.expected) << c.key;
    EXPECT_EQ(changed, c.expected != 555) << c.key;
  }
}

TEST(JsonUtilsTest, PresentOnlyLeavesMissingMembersAlone) {
  const Json::Value json = Parse(R"({"name":"x","flag":1})");
  // One flag is shared by the five calls below; since setters never clear it, a single check
  // afterwards covers them all.
  bool changed = false;
  std::string text = "keep";
  bool flag = true;
  uint64_t number = 9;
  std::optional<uint64_t> optionalNumber;
  std::optional<std::string> optionalText = "keep";
  SetFieldFromJson(json, text, "other", changed, true);
  SetFieldFromJson(json, flag, "other", changed, true);
  SetFieldFromJson(json, number, "other", changed, true);
  SetFieldFromJson(json, optionalNumber, "other", changed, true);
  SetFieldFromJson(json, optionalText, "other", changed, true);
  EXPECT_FALSE(changed);
  EXPECT_EQ(text, "keep");
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, 9u);
  EXPECT_FALSE(optionalNumber);
  EXPECT_EQ(optionalText, "keep");

  // Without the flag a missing member resets plain fields and sets an optional number to 0.
  SetFieldFromJson(json, number, "other", changed, false);
  // The optional is still empty at this point, so it goes from no value to 0, not from one number
  // to another.
  SetFieldFromJson(json, optionalNumber, "other", changed, false);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(optionalNumber, 0u);
  EXPECT_TRUE(changed);
}

TEST(JsonUtilsTest, OptionalTextsAreEmptiedOnlyByAFullRead) {
  const Json::Value json = Parse(R"({"name":null,"n":5})");
  std::optional<std::string> partial = "old";
  std::optional<std::string> full = "old";
  bool changed = false;
  // The member exists but is null. For an optional text even that does not empty the field in a
  // present-only read.
  SetFieldFromJson(json, partial, "name", changed, true);
  EXPECT_EQ(partial, "old");
  EXPECT_FALSE(changed);
  SetFieldFromJson(json, full, "name", changed, false);
  EXPECT_FALSE(full);
  EXPECT_TRUE(changed);

  // Has to be cleared by hand, or the change from the previous call would still show.
  changed = false;
  SetFieldFromJson(json, full, "n", changed, false);
  EXPECT_FALSE(full) << "a number is not a text";
  EXPECT_FALSE(changed) << "already empty";
}

TEST(JsonUtilsTest, TextAndBoolFieldsConvertWhatTheyCanAndKeepTheRest) {
  const Json::Value json = Parse(R"({"n":12,"r":1.5,"t":true,"z":0,"s":"yes","a":[],"null":null})");
  const struct {
    const char* key;
    std::string text;
    int flag;  // -1: left as it was (true)
  } cases[] = {
      {"n", "12", 1},   {"r", "1.5", 1},   {"t", "true", 1}, {"z", "0", 0},
      {"s", "yes", -1}, {"a", "keep", -1}, {"null", "", 0},  {"missing", "", 0},
  };
  for (const auto& c : cases) {
    std::string text = "keep";
    bool flag = true;
    bool changed = false;
    SetFieldFromJson(json, text, c.key, changed, false);
    SetFieldFromJson(json, flag, c.key, changed, false);
    EXPECT_EQ(text, c.text) << c.key;
    // The flag starts as true, so a kept field (-1) and a converted true (1) both expect true;
    // only the rows with 0 expect false.
    EXPECT_EQ(flag, c.flag != 0) << c.key;
  }
  // Not an object at all: every member reads as missing.
  std::string text = "keep";
  bool changed = false;
  // The key "0" is not taken as an array index. The array has no members, so the lookup yields
  // null and the text becomes empty.
  SetFieldFromJson(Parse("[1,2]"), text, "0", changed, false);
  EXPECT_EQ(text, "");
}

TEST(JsonUtilsTest, PopulatesMapsFromTextMembersOnly) {
  // The preset entry shows that old content is dropped and not merged with the new.
  std::map<std::string, std::string> map{{"stale", "x"}};
  PopulateMapFromJson(Parse(R"({"a":"1","b":2,"c":null})"), map);
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "1"}}));
  // The elements are texts but have no names, so nothing is copied, and the entry from the
  // previous call is gone as well.
  PopulateMapFromJson(Parse(R"(["a","b"])"), map);
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace discord
