#include "websocket/auth/redirect_request.h"

#include <gtest/gtest.h>

#include <string>

namespace discord::auth {
namespace {

TEST(RedirectRequestTest, QueryValuesAreDecoded) {
  const RedirectQuery query =
      ParseRedirectQuery("code=a%2Fb+c&state=s%3D1&error=&code=second&extra=1&state=x");
  EXPECT_EQ(query.code, "a/b c");
  EXPECT_EQ(query.state, "s=1");
  EXPECT_EQ(query.error, "");

  const RedirectQuery denied = ParseRedirectQuery("error=access_denied&state=%zz%4");
  EXPECT_EQ(denied.error, "access_denied");
  EXPECT_EQ(denied.state, "%zz%4");  // broken escapes stay as they are
  EXPECT_EQ(denied.code, "");
}

TEST(RedirectRequestTest, ReadsOneRequestHeadInPieces) {
  RedirectRequestReader reader;
  const std::string request =
      "GET /callback?code=c&state=s HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\nGET /again HTTP/1.1";
  const std::string head = request.substr(0, request.find("\r\n\r\n") + 4);
  for (size_t i = 0; i + 1 < head.size(); ++i) {
    ASSERT_EQ(reader.Feed(&head[i], 1), RedirectRequestReader::Progress::kIncomplete) << i;
  }
  const std::string rest = request.substr(head.size() - 1);
  EXPECT_EQ(reader.Feed(rest.data(), rest.size()), RedirectRequestReader::Progress::kComplete);
  EXPECT_EQ(reader.Method(), "GET");
  EXPECT_EQ(reader.Path(), "/callback");
  EXPECT_EQ(reader.Query(), "code=c&state=s");
}

TEST(RedirectRequestTest, RefusesWhatABrowserNeverSends) {
  const std::string cases[] = {
      "NOT HTTP AT ALL\r\n\r\n",
      "POST /callback HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody",
      "GET /callback HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
      "GET /callback?" + std::string(9000, 'a') + " HTTP/1.1\r\n",
  };
  for (const std::string& request : cases) {
    RedirectRequestReader reader;
    EXPECT_EQ(reader.Feed(request.data(), request.size()),
              RedirectRequestReader::Progress::kRefused)
        << request.substr(0, 40);
    EXPECT_EQ(reader.Feed("\r\n", 2), RedirectRequestReader::Progress::kRefused);
  }
}

}  // namespace
}  // namespace discord::auth
