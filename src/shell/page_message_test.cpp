/*
 * Checks parse_page_message with accepted and refused messages, and the reply envelopes by parsing
 * them back. Comparing parsed values keeps the envelope tests independent of member order and
 * spacing.
 */
#include "shell/page_message.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(PageMessage, ReadsCommandsAndShellOperations) {
  auto invoke =
      parse_page_message(R"({"kind":"invoke","command":"scan_draft","args":{"draftId":"d"}})");
  // Stops the test on a refusal, since the lines below read the value without checking.
  ASSERT_TRUE(invoke);
  const auto& command = std::get<InvokeMessage>(*invoke);
  EXPECT_EQ(command.command, "scan_draft");
  EXPECT_EQ(command.args, nlohmann::json({{"draftId", "d"}}));

  // A missing "args" and a null one must both arrive as an empty object, and the unknown member
  // "extra" must not cause a refusal.
  for (const char* text : {R"({"kind":"shell","op":"window.hide"})",
                           R"({"kind":"shell","op":"window.hide","args":null,"extra":1})"}) {
    auto shell = parse_page_message(text);
    ASSERT_TRUE(shell) << text;
    EXPECT_EQ(std::get<ShellMessage>(*shell).op, "window.hide");
    EXPECT_EQ(std::get<ShellMessage>(*shell).args, nlohmann::json::object());
  }
}

// Each text breaks one stage of the parsing, from JSON syntax to argument type. The "shell" row
// carries "command" in place of "op", so the name must match the kind.
TEST(PageMessage, RefusesMalformedMessages) {
  for (const char* text :
       {"", "null", "[]", "\"invoke\"", "{", R"({"command":"x"})",
        R"({"kind":"eval","command":"x"})", R"({"kind":1,"command":"x"})", R"({"kind":"invoke"})",
        R"({"kind":"invoke","command":7})", R"({"kind":"shell","command":"window.hide"})",
        R"({"kind":"invoke","command":"x","args":[1]})",
        R"({"kind":"invoke","command":"x","args":"{}"})"}) {
    auto parsed = parse_page_message(text);
    EXPECT_FALSE(parsed) << text;
    // error() may only be read when there is no value, so a wrongly accepted text fails above and
    // skips this.
    if (!parsed) {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

TEST(PageMessage, EnvelopesAreJson) {
  EXPECT_EQ(nlohmann::json::parse(ok_envelope("null")),
            nlohmann::json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(nlohmann::json::parse(error_envelope(R"({"code":"X"})")),
            nlohmann::json({{"ok", false}, {"error", {{"code", "X"}}}}));
  // A text with quotes and line breaks stays one JSON string.
  EXPECT_EQ(nlohmann::json::parse(error_text_envelope("a \"b\"\n\u2028")),
            nlohmann::json({{"ok", false}, {"error", "a \"b\"\n\u2028"}}));
}

}  // namespace
}  // namespace shell
