#include "websocket/token_redaction.h"

#include <gtest/gtest.h>

namespace discord {
namespace {

TEST(TokenRedactionTest, ReplacesEachKindOfSecret) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      // JSON members, any case; the name comes out in lower case.
      {R"({"token":"abc.def","x":1})", R"({"token":"***","x":1})"},
      {R"({"TOKEN":"abc"})", R"({"token":"***"})"},
      {R"({"access_token":"abc","refresh_token":"def"})",
       R"({"access_token":"***","refresh_token":"***"})"},
      {R"({"token": "abc"})", R"({"token": "abc"})"},
      {R"({"token" :"abc"})", R"({"token" :"abc"})"},
      {R"({"token":""})", R"({"token":"***"})"},
      {"{\"token\":\"abc\ndef\"}", "{\"token\":\"abc\ndef\"}"},  // no match across a line end
      // Query strings: up to the next & = or ?; prefixes and the rest stay.
      {"/cb?code=1&token=s3cr3t&state=x", "/cb?code=1&token=***&state=x"},
      {"refresh_token=abc&x=1", "refresh_token=***&x=1"},
      {"access_token=abc=def", "access_token=***=def"},
      {"Token=abc?more", "token=***?more"},
      {"token=&x", "token=&x"},
      {"token=", "token="},
      // Bearer values up to whitespace or a quote.
      {"Authorization: Bearer abc.def ghi", "Authorization: Bearer *** ghi"},
      {"bearer abc\"tail", "Bearer ***\"tail"},
      {"BEARER abc'x", "Bearer ***'x"},
      {"Bearer ", "Bearer "},
      {"Bearer\tabc", "Bearer\tabc"},
      // Nothing to hide.
      {"", ""},
      {"tokens are fine", "tokens are fine"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactTokens(c.in), c.out) << c.in;
  }
}

TEST(TokenRedactionTest, AppliesTheRulesInOrderOverTheWholeText) {
  EXPECT_EQ(RedactTokens(R"({"token":"Bearer x"} token=y&Bearer z {"token":"w"})"),
            R"({"token":"***"} token=***&Bearer *** {"token":"***"})");
  // A query value runs across spaces up to the next & = or ?.
  EXPECT_EQ(RedactTokens("token=a b Bearer c"), "token=***");
}

TEST(TokenRedactionTest, HandlesALongLineWithoutAClosingQuote) {
  std::string line = "{\"token\":\"";
  line.append(4 << 20, 'a');
  EXPECT_EQ(RedactTokens(line), line);
}

}  // namespace
}  // namespace discord
