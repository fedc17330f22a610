/*
 * Pins the exact wording and the accept-or-reject decisions of the argument readers, since the
 * rejection text is what a page receives. A table of cases feeds one parameterised test: each case
 * parses its JSON, runs one reader and compares a single string that stands for either the value
 * or the rejection. Record reading takes a callable and is tested separately.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

namespace commands {
namespace {

using nlohmann::json;

// What one reader makes of one argument object: the value as JSON, or the rejection text.
struct Case {
  const char* name;
  const char* args;
  // A plain function pointer, so that readers with different result types fit in one table.
  std::string (*read)(const Args&);
  const char* expected;
};

// Flattens any reader's result into one comparable string. The "rejected: " prefix keeps a failure
// apart from a value.
template <typename T>
std::string shown(const Args::Result<T>& result) {
  if (!result) return "rejected: " + result.error();
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // Values are dumped as JSON, quotes included, so an empty string shows as `""` and cannot be
    // confused with "none".
    return *result ? json(**result).dump() : "none";
  } else {
    return json(*result).dump();
  }
}

// Each wrapper fixes the key it asks for, so a case's JSON must use that same key unless it is
// testing absence.
std::string read_text(const Args& args) { return shown(args.text("draftId")); }
std::string read_optional(const Args& args) { return shown(args.optional_text("suggestedName")); }
std::string read_texts(const Args& args) { return shown(args.texts("paths")); }
std::string read_u64(const Args& args) { return shown(args.u64("ttlSeconds")); }

class ArgsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ArgsTest, ReadsOrRejectsWithTheShellText) {
  const Case& c = GetParam();
  // Kept in a named variable because Args stores a reference; a temporary would be gone before the
  // read.
  json object = json::parse(c.args);
  Args args("cmd", object);
  EXPECT_EQ(c.read(args), c.expected);
}

// The less obvious rows are at the edges. `draft_id` does not satisfy `draftId`, as keys match
// exactly. An array as the whole argument value reports a missing key, not a wrong type. For u64,
// 18446744073709551615 is the largest accepted value; one more no longer fits an integer, so the
// JSON parser stores it as a double and the rejection speaks of a floating point. A negative
// number is an "invalid value", whereas the other refusals are an "invalid type".
INSTANTIATE_TEST_SUITE_P(
    Kinds, ArgsTest,
    ::testing::Values(
        Case{"text", R"({"draftId":"d-1","other":5})", read_text, R"("d-1")"},
        Case{"text_missing", R"({"draft_id":"d-1"})", read_text,
             "rejected: command cmd missing required key draftId"},
        Case{"text_null", R"({"draftId":null})", read_text,
             "rejected: invalid args `draftId` for command `cmd`: invalid type: null, expected a "
             "string"},
        Case{"text_number", R"({"draftId":5})", read_text,
             "rejected: invalid args `draftId` for command `cmd`: invalid type: integer `5`, "
             "expected a string"},
        Case{"args_not_object", R"([1])", read_text,
             "rejected: command cmd missing required key draftId"},
        Case{"optional_absent", R"({})", read_optional, "none"},
        Case{"optional_null", R"({"suggestedName":null})", read_optional, "none"},
        Case{"optional_empty", R"({"suggestedName":""})", read_optional, R"("")"},
        Case{"optional_bool", R"({"suggestedName":true})", read_optional,
             "rejected: invalid args `suggestedName` for command `cmd`: invalid type: boolean "
             "`true`, expected a string"},
        Case{"texts", R"({"paths":["/a","/b"]})", read_texts, R"(["/a","/b"])"},
        Case{"texts_empty", R"({"paths":[]})", read_texts, "[]"},
        Case{"texts_string", R"({"paths":"/a"})", read_texts,
             "rejected: invalid args `paths` for command `cmd`: invalid type: string \"/a\", "
             "expected a sequence"},
        Case{"texts_element", R"({"paths":["/a",3]})", read_texts,
             "rejected: invalid args `paths` for command `cmd`: invalid type: integer `3`, "
             "expected a string"},
        Case{"u64_zero", R"({"ttlSeconds":0})", read_u64, "0"},
        Case{"u64_max", R"({"ttlSeconds":18446744073709551615})", read_u64, "18446744073709551615"},
        Case{"u64_negative", R"({"ttlSeconds":-1})", read_u64,
             "rejected: invalid args `ttlSeconds` for command `cmd`: invalid value: integer "
             "`-1`, expected u64"},
        Case{"u64_fraction", R"({"ttlSeconds":1.5})", read_u64,
             "rejected: invalid args `ttlSeconds` for command `cmd`: invalid type: floating "
             "point `1.5`, expected u64"},
        Case{"u64_whole_float", R"({"ttlSeconds":3600.0})", read_u64,
             "rejected: invalid args `ttlSeconds` for command `cmd`: invalid type: floating "
             "point `3600.0`, expected u64"},
        Case{"u64_beyond", R"({"ttlSeconds":18446744073709551616})", read_u64,
             "rejected: invalid args `ttlSeconds` for command `cmd`: invalid type: floating "
             "point `18446744073709551616.0`, expected u64"},
        Case{"u64_string", R"({"ttlSeconds":"60"})", read_u64,
             "rejected: invalid args `ttlSeconds` for command `cmd`: invalid type: string "
             "\"60\", expected u64"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArgsRecordTest, RecordReaderReasonIsNamedWithKeyAndCommand) {
  json object = json::parse(R"({"input":{"a":1}})");
  Args args("save_settings", object);
  auto reader = [](const json& value) -> tl::expected<int, std::string> {
    // The input holds only `a`, so this reason is returned, and the test expects it to be wrapped
    // with the key and the command.
    if (!value.contains("b")) return tl::make_unexpected(std::string("missing field `b`"));
    return value["b"].get<int>();
  };
  auto refused = args.record("input", reader);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid args `input` for command `save_settings`: missing field `b`");
  // The key is absent here, so the reader is not called and the text is the missing-key one.
  EXPECT_EQ(args.record("settings", reader).error(),
            "command save_settings missing required key settings");
}

}  // namespace
}  // namespace commands
