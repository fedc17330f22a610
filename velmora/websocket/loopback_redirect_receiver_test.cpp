/*
 * Checks the request reader and query decoder on their own, then the receiver over real loopback
 * sockets. The receiver lives on a separate loop thread, so the fixture creates, stops and
 * destroys it there through OnLoop. The requests themselves are sent from the test thread. The
 * handler records each target it is given, which shows what reached it and what was answered
 * without it.
 */
#include "websocket/loopback_redirect_receiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "velmora_rpc_fakes/loop_runner.h"
#include "velmora_rpc_fakes/loopback_browser.h"
#include "websocket/loopback_request.h"

namespace discord {
namespace {

using velmora_fakes::LoopbackGet;
using velmora_fakes::OnLoop;

TEST(LoopbackRequestReaderTest, ReadsMethodAndTargetOfRequestsInPieces) {
  const std::string raw =
      "GET /callback?code=abc&state=x%2By HTTP/1.1\r\nHost: 127.0.0.1:5000\r\n\r\nbody";
  // The cuts fall inside the method, the target and the HTTP version; the last one feeds
  // everything at once.
  for (size_t split : {size_t{1}, size_t{7}, size_t{40}, raw.size()}) {
    LoopbackRequestReader reader;
    auto state = reader.Feed(std::string_view(raw).substr(0, split));
    // The last 4 bytes are "body", past the end of the head. Only a cut before them leaves the
    // reader wanting more.
    if (split < raw.size() - 4) {
      EXPECT_EQ(state, LoopbackRequestReader::State::NeedMore) << split;
      state = reader.Feed(std::string_view(raw).substr(split));
    }
    ASSERT_EQ(state, LoopbackRequestReader::State::Complete) << split;
    EXPECT_EQ(reader.Request().method, "GET");
    // The target stays as sent; "%2B" is not decoded at this stage.
    EXPECT_EQ(reader.Request().target, "/callback?code=abc&state=x%2By");
  }
}

TEST(LoopbackRequestReaderTest, RefusesGarbageAndOversizedHeadsForGood) {
  LoopbackRequestReader garbage;
  EXPECT_EQ(garbage.Feed("\x01\x02 nonsense\r\n\r\n"), LoopbackRequestReader::State::Failed);
  // A valid request does not bring a failed reader back.
  EXPECT_EQ(garbage.Feed("GET / HTTP/1.1\r\n\r\n"), LoopbackRequestReader::State::Failed);

  LoopbackRequestReader huge;
  // "GET /" puts this 5 bytes over the limit, with no end of the head in sight.
  const std::string head = "GET /" + std::string(LoopbackRequestReader::kMaxHeadBytes, 'a');
  EXPECT_EQ(huge.Feed(head), LoopbackRequestReader::State::Failed);
}

// One target covers the odd cases: a broken escape stays, "error=" and a bare "flag" both give an
// empty value, a pair without a name is dropped, and the fragment is cut off.
TEST(LoopbackRequestTest, QueryValuesAreDecodedAndTheFirstOfTwoWins) {
  const auto values =
      ParseQuery("/callback?code=a%20b+c&state=%zz&error=&code=second&flag&=nameless#frag");
  EXPECT_EQ(values.at("code"), "a b c");
  EXPECT_EQ(values.at("state"), "%zz");
  EXPECT_EQ(values.at("error"), "");
  EXPECT_EQ(values.at("flag"), "");
  EXPECT_EQ(values.count(""), 0u);
  EXPECT_TRUE(ParseQuery("/callback").empty());
  EXPECT_EQ(TargetPath("/callback?x=1"), "/callback");
}

class LoopbackRedirectReceiverTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The receiver closes libuv handles when destroyed, so this has to happen on the loop thread.
    OnLoop(*loop_, [this] { receiver_.reset(); });
  }
  // Returns the port the system picked, or -1.
  int Start() {
    return OnLoop(*loop_, [this] {
      receiver_ = std::make_unique<LoopbackRedirectReceiver>(
          loop_->Loop(), [this](const LoopbackRequest& request) {
            targets_.push_back(request.target);
            return LoopbackRedirectReceiver::Reply{"302 Found", "https://example.test/ok", ""};
          });
      return receiver_->Listen();
    });
  }

  std::shared_ptr<uv::ThreadedEventLoop> loop_ = velmora_fakes::MakeLoop();
  std::unique_ptr<LoopbackRedirectReceiver> receiver_;
  std::vector<std::string> targets_;  // loop thread
};

TEST_F(LoopbackRedirectReceiverTest, CallbackGoesToTheHandlerAndOtherRequestsGet404) {
  const int port = Start();
  ASSERT_GT(port, 0);
  const std::string found = LoopbackGet(port, "/callback?code=1");
  EXPECT_EQ(found.rfind("HTTP/1.1 302 Found\r\n", 0), 0u) << found;
  EXPECT_NE(found.find("\r\nLocation: https://example.test/ok\r\n"), std::string::npos);

  // "/callbackx" and "/other/callback" catch a match on only the start or end of the path.
  for (const char* target : {"/", "/callbackx", "/other/callback", "/favicon.ico"}) {
    const std::string reply = LoopbackGet(port, target);
    EXPECT_EQ(reply.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << target;
    // The body is the last 13 characters of the reply.
    EXPECT_EQ(reply.substr(reply.size() - 13), "404 Not Found");
  }
  const std::string post = velmora_fakes::LoopbackRequest(
      port, "POST /callback HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(post.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  // A request that is not HTTP is dropped without an answer.
  EXPECT_EQ(velmora_fakes::LoopbackRequest(port, "\x16\x03\x01garbage\r\n\r\n"), "");

  // Only the GET of "/callback" reached the handler; the POST and the garbage did not. The list is
  // read on the loop thread, where it is written.
  EXPECT_EQ(OnLoop(*loop_, [this] { return targets_; }),
            std::vector<std::string>{"/callback?code=1"});
}

TEST_F(LoopbackRedirectReceiverTest, StoppedReceiverRefusesConnections) {
  const int port = Start();
  ASSERT_GT(port, 0);
  // Shows that the port was open, so the refusal below comes from StopListening.
  EXPECT_TRUE(velmora_fakes::LoopbackAccepts(port));
  OnLoop(*loop_, [this] { receiver_->StopListening(); });
  EXPECT_FALSE(velmora_fakes::LoopbackAccepts(port));
}

TEST_F(LoopbackRedirectReceiverTest, ListenOnATakenPortFails) {
  const int port = Start();
  ASSERT_GT(port, 0);
  const int second = OnLoop(*loop_, [this, port] {
    // The fixture's receiver still holds the port while this one tries it. The null handler is
    // never needed, as no connection is accepted.
    LoopbackRedirectReceiver other(loop_->Loop(), nullptr);
    return other.Listen(port);
  });
  EXPECT_EQ(second, -1);
}

}  // namespace
}  // namespace discord
