/*
 * Checks requests without sending them: address splitting, which headers win, bodies, the
 * serialised head, the line-break check and completion. Requests come from HttpRequest::Create,
 * mostly through Make, which fixes the method to GET and passes no callback, and are read back
 * through their accessors. Header looks a name up with the map's own comparison, so "host" and
 * "Host" find the same entry. The tables run one request per row and print the address or the
 * row's name when a check fails.
 */
#include "websocket/http_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "websocket/client_identity.h"
#include "websocket/http_response.h"

namespace discord::http {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::unique_ptr<HttpRequest> Make(std::string_view url, HeaderMap headers = {},
                                  std::string_view token = {}) {
  return HttpRequest::Create("GET", url, std::move(headers), token, {}, nullptr);
}

std::string Header(const HttpRequestBase& request, const std::string& name) {
  const auto it = request.Headers().find(name);
  return it == request.Headers().end() ? "<absent>" : it->second;
}

// A decoder for the test only: the library itself never decodes Base64.
std::string DecodeBase64(std::string_view text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    // Padding ends the data; bits still pending at this point belong to no byte.
    if (c == '=') {
      break;
    }
    // A character's index in the alphabet is its six-bit value. Old bits pushed out at the top do
    // no harm, since at most six are still pending before a step.
    bits = (bits << 6) | static_cast<uint32_t>(alphabet.find(c));
    count += 6;
    // "QQ==" brings the value 16 twice: 16 * 64 + 16 is 1040, and 1040 shifted right by the 4 bits
    // left over is 65, the letter A.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

TEST(HttpRequestTest, SplitsAcceptedAddresses) {
  // The odd rows pin the splitting rule. The first slash ends the host, so "host?q=1#f", which has
  // none, stays whole and gets the path "/". The first colon starts the port, so "h:1:2" gives
  // "1:2".
  const struct {
    std::string_view url;
    std::string host, port, path;
    bool tls;
  } cases[] = {
      {"https://discord.test/api/v9/users/1/messages", "discord.test", "443",
       "/api/v9/users/1/messages", true},
      {"http://127.0.0.1:8080", "127.0.0.1", "8080", "/", false},
      {"http://host:", "host", "", "/", false},
      {"https://host?q=1#f", "host?q=1#f", "443", "/", true},
      {"https://h:1:2/p?x=/y", "h", "1:2", "/p?x=/y", true},
      {"https://", "", "443", "/", true},
  };
  for (const auto& c : cases) {
    auto request = Make(c.url);
    EXPECT_EQ(request->Url(), c.url);
    EXPECT_EQ(request->Host(), c.host) << c.url;
    EXPECT_EQ(request->Port(), c.port) << c.url;
    EXPECT_EQ(request->Path(), c.path) << c.url;
    EXPECT_EQ(request->UseTls(), c.tls) << c.url;
    EXPECT_EQ(Header(*request, "host"), c.host) << c.url;
  }
}

TEST(HttpRequestTest, RefusedAddressesChangeNothing) {
  for (std::string_view url : {"HTTPS://discord.test/", "wss://discord.test/", "discord.test/x",
                               "://x/", "ftp://x/", ""}) {
    // A refused address still yields a request; its address fields keep their empty start values
    // and no Host entry is made.
    auto request = Make(url);
    EXPECT_EQ(request->Url(), "") << url;
    EXPECT_EQ(request->Host(), "") << url;
    EXPECT_EQ(request->Port(), "") << url;
    EXPECT_EQ(request->Path(), "") << url;
    EXPECT_EQ(Header(*request, "Host"), "<absent>") << url;
  }
  // Here an address was accepted before the refusal, so there is something to keep.
  auto request = Make("https://a.test/x");
  request->SetUrl("wss://b.test/y");
  EXPECT_EQ(request->Host(), "a.test");
  EXPECT_EQ(request->Path(), "/x");
}

TEST(HttpRequestTest, TheTokenAndTheIdentityHeadersReplaceTheCallersOwn) {
  // Four of these names are ones that Create sets itself, each spelled differently from the way
  // Create writes it.
  HeaderMap headers{{"authorization", "old"},
                    {"user-agent", "mine"},
                    {"x-super-properties", "mine"},
                    {"HOST", "evil.test"},
                    {"X-Custom", "kept"}};
  auto withToken = Make("https://discord.test/", headers, "Bearer abc");
  EXPECT_EQ(Header(*withToken, "Authorization"), "Bearer abc");
  EXPECT_EQ(Header(*withToken, "User-Agent"), "Discord Embedded/1.9.17380");
  EXPECT_EQ(Header(*withToken, "X-Super-Properties"), GetBase64SuperProperties());
  EXPECT_EQ(Header(*withToken, "Host"), "discord.test");
  EXPECT_EQ(Header(*withToken, "x-custom"), "kept");
  EXPECT_EQ(withToken->Token(), "Bearer abc");

  const std::string head = withToken->Serialize();
  // The line breaks on both sides prove a whole header line, and the lower-case name shows that
  // just the value was replaced.
  EXPECT_THAT(head, HasSubstr("\r\nauthorization: Bearer abc\r\n")) << "first spelling stays";
  EXPECT_THAT(head, HasSubstr("\r\nuser-agent: Discord Embedded/1.9.17380\r\n"));
  EXPECT_THAT(head, Not(HasSubstr("mine")));
  // Names compared with case would have made nine entries: the caller's five and the four that
  // Create sets.
  EXPECT_EQ(withToken->Headers().size(), 5u);

  // An empty token does not fall back to the caller's "old"; SetToken erases that entry.
  auto withoutToken = Make("https://discord.test/", headers, "");
  EXPECT_EQ(Header(*withoutToken, "Authorization"), "<absent>");

  // The override is stored as it stands, with no encoding step.
  auto overridden =
      HttpRequest::Create("GET", "https://discord.test/", {}, {}, "b3ZlcnJpZGU=", nullptr);
  EXPECT_EQ(Header(*overridden, "X-Super-Properties"), "b3ZlcnJpZGU=");
}

TEST(HttpRequestTest, SuperPropertiesDecodeToTheCompactIdentity) {
  auto request = Make("https://discord.test/");
  // The decoded text pins the order of the members and the final line feed too, since both are
  // part of the encoded bytes.
  EXPECT_EQ(DecodeBase64(Header(*request, "X-Super-Properties")),
            R"({"browser":"Discord Embedded","browser_user_agent":"Discord Embedded/1.9.17380",)"
            R"("browser_version":"1.9.17380","client_build_number":17380,)"
            R"("client_version":"1.9.17380","design_id":0,"native_build_number":17380,)"
            R"("os":"Mac OS X","release_channel":"unknown"})"
            "\n");
}

TEST(HttpRequestTest, BodiesSetTheirLengthAndJsonItsType) {
  auto request = Make("https://discord.test/");
  Json::Value body(Json::objectValue);
  body["content"] = "h\xc3\xa9";
  body["a"] = 1;
  request->SetBody(body);
  // Json::Value keeps members sorted by name, so "a" comes first although it was set last. The two
  // bytes c3 a9 are the single character U+00E9, written as an escape, and the final line feed
  // counts towards the length.
  const std::string expected = "{\"a\":1,\"content\":\"h\\u00e9\"}\n";
  EXPECT_EQ(std::string(request->Body().begin(), request->Body().end()), expected);
  EXPECT_EQ(Header(*request, "Content-Length"), std::to_string(expected.size()));
  EXPECT_EQ(Header(*request, "Content-Type"), "application/json");

  // The length is 10 for the name, 1 for the equals sign and 13 for the value.
  request->SetBody(std::string("grant_type=refresh_token"));
  EXPECT_EQ(Header(*request, "Content-Length"), "24");
  EXPECT_EQ(Header(*request, "Content-Type"), "application/json") << "a text body keeps the type";
  // A literal takes the const char* overload; without it the string, string_view and Json::Value
  // overloads would be equally good and the call would not compile.
  request->SetBody("");
  EXPECT_EQ(Header(*request, "Content-Length"), "0");
  EXPECT_TRUE(request->Body().empty());
}

TEST(HttpRequestTest, SerializesTheHeadOnly) {
  auto request = HttpRequest::Create("POST", "http://127.0.0.1:8080/api/v9/x?y=1", nullptr);
  request->SetBody("abc");
  const std::string head = request->Serialize();
  EXPECT_TRUE(head.starts_with("POST /api/v9/x?y=1 HTTP/1.1\r\n"));
  // The first line break ends the last header, the second is the empty line that closes the head.
  EXPECT_TRUE(head.ends_with("\r\n\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nHost: 127.0.0.1\r\n"));
  EXPECT_THAT(head, HasSubstr("\r\nContent-Length: 3\r\n"));
  EXPECT_THAT(head, Not(HasSubstr("abc")));
}

// Any carriage return, line feed or NUL in the head would let a value write lines of its own.
TEST(HttpRequestTest, AHeadThatWouldBreakALineIsUnsafe) {
  using namespace std::string_literals;
  // Each unsafe row breaks one field and leaves the others plain. The NUL row needs the s suffix:
  // a bare literal turned into std::string would end before the NUL and leave just "Bearer t".
  const struct {
    const char* name;
    std::string method, url, token;
    HeaderMap headers;
    bool safe;
  } cases[] = {
      {"plain", "GET", "https://discord.test/api/v9/x?y=1", "Bearer abc.DEF-_~+/=", {}, true},
      {"non-ASCII value", "GET", "https://discord.test/", "Bearer caf\xc3\xa9", {}, true},
      {"CR LF in the token",
       "GET",
       "https://discord.test/",
       "Bearer t\r\nX-Injected: yes",
       {},
       false},
      {"lone LF in the token",
       "GET",
       "https://discord.test/",
       "Bearer t\nX-Injected: yes",
       {},
       false},
      {"lone CR in the token", "GET", "https://discord.test/", "Bearer t\r", {}, false},
      {"NUL in the token", "GET", "https://discord.test/", "Bearer t\0x"s, {}, false},
      {"LF in a header value", "GET", "https://discord.test/", "", {{"X-A", "a\nb"}}, false},
      {"CR LF in a header name", "GET", "https://discord.test/", "", {{"X-A\r\nX-B", "a"}}, false},
      {"CR LF in the path", "GET", "https://discord.test/a\r\nX-B: c", "", {}, false},
      {"LF in the method", "GET\n", "https://discord.test/", "", {}, false},
  };
  for (const auto& c : cases) {
    // Create takes these values without complaint, even a line break in the path, so the verdict
    // comes from HasSafeHead alone.
    auto request = HttpRequest::Create(c.method, c.url, c.headers, c.token, {}, nullptr);
    EXPECT_EQ(request->HasSafeHead(), c.safe) << c.name;
  }
}

TEST(HttpRequestTest, CompletesOnce) {
  int calls = 0;
  HttpStatusCode seen = 0;
  auto request = HttpRequest::Create("GET", "https://discord.test/",
                                     [&](const HttpRequestBase& self, HttpResponse response) {
                                       ++calls;
                                       seen = response.Status();
                                       EXPECT_EQ(self.Host(), "discord.test");
                                     });
  HttpResponse response;
  response.SetStatus(204);
  request->Complete(std::move(response));
  // This response has status 0, so a second run of the callback would show in `seen` as well as in
  // the count.
  request->Complete(HttpResponse::Failure("Request timed out"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 204);
}

}  // namespace
}  // namespace discord::http
