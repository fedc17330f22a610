/*
 * Checks the query decoding and the request reader without a socket, by handing byte strings
 * straight to ParseRedirectQuery and Feed. The reader tests vary how a request is cut into pieces,
 * what it contains and how long it is, then look at the progress Feed returns. A new reader is
 * made for each request, since a finished one does not start over.
 */
#include "websocket/auth/redirect_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace discord::auth {
namespace {

TEST(RedirectRequestTest, QueryValuesAreDecoded) {
  const RedirectQuery query =
      ParseRedirectQuery("code=a%2Fb+c&state=s%3D1&error=&code=second&extra=1&state=x");
  EXPECT_EQ(query.code, "a/b c");
  EXPECT_EQ(query.state, "s=1");
  EXPECT_EQ(query.error, "");

  // "z" is no hex digit and "%4" lacks its second one, so both stay literal.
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
  // Stops one byte short of the head's end, so every single-byte piece must leave the request
  // incomplete.
  for (size_t i = 0; i + 1 < head.size(); ++i) {
    ASSERT_EQ(reader.Feed(&head[i], 1), RedirectRequestReader::Progress::kIncomplete) << i;
  }
  // Starts with the head's last "\n" and runs on into a second request, whose "/again" must not
  // reach the target.
  const std::string rest = request.substr(head.size() - 1);
  EXPECT_EQ(reader.Feed(rest.data(), rest.size()), RedirectRequestReader::Progress::kComplete);
  EXPECT_EQ(reader.Method(), "GET");
  EXPECT_EQ(reader.Path(), "/callback");
  EXPECT_EQ(reader.Query(), "code=c&state=s");
}

TEST(RedirectRequestTest, RefusesWhatABrowserNeverSends) {
  // The last case has no blank line to end its head: its 14 + 9000 + 11 = 9025 bytes are refused
  // by the limit alone.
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
    // More input must not bring a refused reader back.
    EXPECT_EQ(reader.Feed("\r\n", 2), RedirectRequestReader::Progress::kRefused);
  }
}

TEST(RedirectRequestTest, TheHeadLimitHoldsAlsoForACompleteRequest) {
  const std::string padding(RedirectRequestReader::kMaximumHeadBytes, 'a');
  // 26 + 8192 + 13 = 8231 bytes. In pieces of 2048, four bring the count to exactly 8192, still
  // allowed, and the last 39 both complete the head and exceed the limit.
  const std::string tooLong = "GET /callback?state=s&pad=" + padding + " HTTP/1.1\r\n\r\n";
  // At once, and in the pieces the receiver reads: the head ends in the last one.
  for (const size_t piece : {tooLong.size(), size_t{2048}}) {
    RedirectRequestReader reader;
    RedirectRequestReader::Progress progress = RedirectRequestReader::Progress::kIncomplete;
    for (size_t at = 0; at < tooLong.size(); at += piece) {
      progress = reader.Feed(tooLong.data() + at, std::min(piece, tooLong.size() - at));
    }
    EXPECT_EQ(progress, RedirectRequestReader::Progress::kRefused) << piece;
  }

  // Exactly at the limit, followed by bytes that are not read, it passes.
  std::string atLimit = "GET /callback?pad= HTTP/1.1\r\n\r\n";
  // The frame is 31 bytes, so 8161 letters go in before the version to reach 8192.
  atLimit.insert(atLimit.find(" HTTP"), RedirectRequestReader::kMaximumHeadBytes - atLimit.size(),
                 'b');
  ASSERT_EQ(atLimit.size(), RedirectRequestReader::kMaximumHeadBytes);
  const std::string withMore = atLimit + "GET /again HTTP/1.1\r\n\r\n";
  RedirectRequestReader reader;
  EXPECT_EQ(reader.Feed(withMore.data(), withMore.size()),
            RedirectRequestReader::Progress::kComplete);
  EXPECT_EQ(reader.Path(), "/callback");
}

}  // namespace
}  // namespace discord::auth
