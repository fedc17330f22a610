/*
 * Checks how URLs are parsed, normalised, split into parts and joined, using fixed strings. One
 * table sends accepted inputs through parse and serialize, a list holds inputs parse must refuse,
 * and the other tests read single parts or resolve references against a base.
 */
#include "upload/url.h"

#include <gtest/gtest.h>

namespace upload {
namespace {

struct NormaliseCase {
  const char* input;
  const char* serialized;
};

TEST(UrlTest, ParsesAndNormalisesLikeABrowser) {
  // Each row pins a rule. "%2e%2E" counts as "..", so it removes "a" and leaves "/b". "0x7f.1" is
  // hexadecimal 127 followed by a last number that fills the remaining three bytes, giving
  // 127.0.0.1. Port 443 disappears as the https default, while 8443 stays.
  const NormaliseCase cases[] = {
      {"https://Example.COM", "https://example.com/"},
      {"  https://example.com/a\t/b\n  ", "https://example.com/a/b"},
      {"HTTPS://example.com:443/x", "https://example.com/x"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/a/%2e%2E/b", "https://example.com/b"},
      {"https://example.com/a/..", "https://example.com/"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https://example.com/a b?c d#e f", "https://example.com/a%20b?c%20d#e%20f"},
      {"https://example.com/?", "https://example.com/?"},
      {"https://example.com/#", "https://example.com/#"},
      {"https://user:pw@example.com/", "https://user:pw@example.com/"},
      {"https://0x7f.1/", "https://127.0.0.1/"},
      {"https://[::1]:8080/", "https://[::1]:8080/"},
      {"https://ex%41mple.com/", "https://example.com/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
  };
  for (const auto& test : cases) {
    auto url = Url::parse(test.input);
    // Must be an ASSERT, since the next line dereferences url. The message is built only on
    // failure, which is the only time error() may be read.
    ASSERT_TRUE(url) << test.input << ": " << url.error();
    EXPECT_EQ(url->serialize(), test.serialized) << test.input;
  }
}

TEST(UrlTest, RefusesWhatBrowsersRefuse) {
  // Among the limits tried: 99999 is above the largest port, 65535; 256 does not fit an IPv4 byte;
  // a scheme must begin with a letter.
  for (const char* input :
       {"", "/relative/path", "example.com/x", "https://", "https://:443/", "https://exa mple.com/",
        "https://example.com:99999/", "https://example.com:8a/", "https://[::1/",
        "https://ex<ample.com/", "https://bücher.example/", "https://256.0.0.1/", "1https://x/"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
}

TEST(UrlTest, KeepsPartsApartForValidators) {
  auto url = Url::parse("https://u@Host.Example:8443/d/ab?X=1&X=2&a+b=c%20d&&flag#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_FALSE(url->password());
  EXPECT_EQ(url->host(), "host.example");
  EXPECT_EQ(url->host_and_port(), "host.example:8443");
  EXPECT_EQ(url->path(), "/d/ab");
  EXPECT_EQ(url->fragment(), "frag");
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Repeated names keep both entries in order, "+" and "%20" both decode to a space, the empty
  // piece between "&&" gives no pair, and "flag" without "=" gets an empty value.
  EXPECT_EQ(url->query_pairs(), (Pairs{{"X", "1"}, {"X", "2"}, {"a b", "c d"}, {"flag", ""}}));

  auto trailing = Url::parse("https://h/d/abc/");
  ASSERT_TRUE(trailing);
  EXPECT_EQ(trailing->path_segments(), (std::vector<std::string_view>{"d", "abc", ""}));
  EXPECT_FALSE(Url::parse("https://h/")->query());
}

TEST(UrlTest, JoinsReferencesOntoABase) {
  auto base = Url::parse("https://api.example:8443");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->join("/v1/uploads/abc/complete")->serialize(),
            "https://api.example:8443/v1/uploads/abc/complete");
  EXPECT_EQ(base->join("/v1/../v2?q=1")->serialize(), "https://api.example:8443/v2?q=1");
  // A reference starting with "//" keeps only the base's scheme, so the port 8443 goes along with
  // the host.
  EXPECT_EQ(base->join("//other.example/x")->serialize(), "https://other.example/x");
  // A reference without a leading "/" replaces only what follows the last slash of the base path:
  // "b" gives way to "c" and "/a/" stays.
  EXPECT_EQ(Url::parse("https://h/a/b")->join("c")->serialize(), "https://h/a/c");
}

}  // namespace
}  // namespace upload
