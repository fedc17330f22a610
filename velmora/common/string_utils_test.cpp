/*
 * Holds the text helpers to literal expected results and checks that build number, version string
 * and watermark agree. Each test calls the functions directly, without a fixture or shared state.
 * The inputs include zero bytes and bytes above 0x7F, where a signed char or a C-string length
 * would change the result.
 */
#include "common/string_utils.h"

#include <gtest/gtest.h>

#include "common/sdk_version.h"

namespace discord::util {
namespace {

TEST(StringUtilsTest, Base64PadsToWholeQuads) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string_view("\xff\xfe\x00", 3), "//4A"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
    // Checks the length formula apart from the content: four bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    EXPECT_EQ(Base64Encode(c.in).size(), (c.in.size() + 2) / 3 * 4);
  }
}

TEST(StringUtilsTest, UrlEncodeKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(UrlEncode("a b&c=d/\xc3\xa9"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(UrlEncode("+%\n"), "%2B%25%0A");
  // The explicit length matters: a view made from the literal alone would stop at the zero byte
  // and be empty.
  EXPECT_EQ(UrlEncode(std::string_view("\0", 1)), "%00");
}

TEST(StringUtilsTest, QueryParamsSkipEmptyValuesAndEncodeOnlyValues) {
  // "empty" sorts before "x", so the skipped entry comes first and must not leave an "&" behind.
  EXPECT_EQ(ToQueryParams({{"empty", ""}, {"x", "1 2"}}), "x=1%202");
  EXPECT_EQ(ToQueryParams({{"b", "2"}, {"a", "1"}, {"redirect_uri", "http://127.0.0.1/cb"}}),
            "a=1&b=2&redirect_uri=http%3A%2F%2F127.0.0.1%2Fcb");
  EXPECT_EQ(ToQueryParams({}), "");
  EXPECT_EQ(ToQueryParams({{"a", ""}, {"b", ""}}), "");
}

TEST(StringUtilsTest, TrimRemovesOnlyAsciiWhitespaceAtTheEnds) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {" \t\r\n", ""},
      {"", ""},
      {"\v\f a b \n", "a b"},
      {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // no-break space is not trimmed
      {"{\"a\": 1}\n", "{\"a\": 1}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimWhitespace(c.in), c.out) << c.in;
  }
}

TEST(SdkVersionTest, NamesTheBuild) {
  EXPECT_EQ(SdkVersion::BuildNumber(), 17380u);
  EXPECT_EQ(SdkVersion::VersionString(), "1.9.17380");
  EXPECT_EQ(std::string_view(SdkVersion::BinaryWatermark()).size(), 86u);
  EXPECT_TRUE(std::string_view(SdkVersion::BinaryWatermark()).ends_with("1.9.17380"));
}

}  // namespace
}  // namespace discord::util
