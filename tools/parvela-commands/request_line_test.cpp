/*
 * Checks the request parser against a table of accepted and refused lines, then the driver's
 * command-line options through a small argv adapter. A table row with a null command expects a
 * refusal, and its last field then holds the reason instead of the arguments.
 */
#include "request_line.h"

#include <gtest/gtest.h>

#include "driver_options.h"

namespace driver {
namespace {

using nlohmann::json;

TEST(RequestLineTest, ReadsRequestsAndExplainsBadLines) {
  struct Case {
    const char* line;
    json id;
    const char* command;  // null: refused
    json args_or_reason;
  };
  // The JSON library reads a braced list of pairs that start with a string as an object, so {{"a",
  // {1}}} is {"a":[1]} and {{"k", "v"}} is {"k":"v"}.
  const Case cases[] = {
      {R"({"id":1,"command":"list_history","args":{"a":[1]}})", 1, "list_history", {{"a", {1}}}},
      {R"({"id":{"k":"v"},"command":"get_bootstrap"})",
       {{"k", "v"}},
       "get_bootstrap",
       json::object()},
      {R"({"command":"x","args":null,"extra":true})", nullptr, "x", json::object()},
      {R"({"id":"a","command":7})", "a", nullptr, "the request has no \"command\" string"},
      {R"([1,2])", nullptr, nullptr, "the request is not a JSON object"},
      {R"({"id":1,"command":"x"} trailing)", nullptr, nullptr, "the line is not JSON"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_request_line(c.line);
    if (c.command == nullptr) {
      ASSERT_FALSE(parsed) << c.line;
      EXPECT_EQ(parsed.error().id, c.id) << c.line;
      EXPECT_EQ(parsed.error().reason, c.args_or_reason) << c.line;
    } else {
      ASSERT_TRUE(parsed) << c.line;
      EXPECT_EQ(parsed->id, c.id) << c.line;
      EXPECT_EQ(parsed->command, c.command) << c.line;
      EXPECT_EQ(parsed->args, c.args_or_reason) << c.line;
    }
  }
}

// Takes the list by value because argv needs writable text that outlives the call. The program
// name goes in before the pointers are collected, since an insertion moves the strings.
tl::expected<Options, std::string> parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "parvela-commands");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

TEST(DriverOptionsTest, ReadsItsFlags) {
  auto options = parse({"--tolvane-base", "https://127.0.0.1:8443", "--memory-credentials"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(services(*options).hosts.tolvane.api, "127.0.0.1:8443");
  EXPECT_NE(services(*options).credentials, nullptr);
  EXPECT_EQ(services(*parse({})).credentials, nullptr);  // the system keychain

  // Three separate refusals: a base address with http instead of https, a flag without its value,
  // and a flag expected to be unknown.
  for (auto bad : std::vector<std::vector<std::string>>{
           {"--tolvane-base", "http://127.0.0.1:8443"}, {"--gofile-upload-base"}, {"--verbose"}}) {
    EXPECT_FALSE(parse(bad)) << bad[0];
  }
}

}  // namespace
}  // namespace driver
