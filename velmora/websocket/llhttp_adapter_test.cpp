/*
 * Feeds HTTP responses to the adapter and checks the events it reports. A Recorder plugs its own
 * callbacks into the settings and writes each one down as text, so a test can compare the whole
 * sequence in order. The tests cover input cut at any byte, chunked trailers, a body ended by the
 * stream, a response cut short, a pause at completion and errors that stick. The return codes of
 * llhttp_execute and llhttp_finish are checked along with the events.
 */
#include "websocket/llhttp_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace discord::llhttp {
namespace {

using ::testing::ElementsAre;

// Records the callbacks as text: "field:", "value:", "complete", "headers", "body:", "done".
struct Recorder {
  // The parser gets a pointer to these settings, so a test can replace a callback after
  // construction and still see it called.
  llhttp_settings_t settings;
  llhttp_t parser;
  std::vector<std::string> events;
  // Returned from on_message_complete: 0 lets parsing go on, HPE_PAUSED stops it there.
  int pauseAtMessage = 0;

  Recorder() {
    llhttp_settings_init(&settings);
    settings.on_header_field = [](llhttp_t* p, const char* at, size_t n) {
      return Of(p)->Add("field:" + std::string(at, n));
    };
    settings.on_header_value = [](llhttp_t* p, const char* at, size_t n) {
      return Of(p)->Add("value:" + std::string(at, n));
    };
    settings.on_header_value_complete = [](llhttp_t* p) { return Of(p)->Add("complete"); };
    settings.on_headers_complete = [](llhttp_t* p) { return Of(p)->Add("headers"); };
    settings.on_body = [](llhttp_t* p, const char* at, size_t n) {
      return Of(p)->Add("body:" + std::string(at, n));
    };
    settings.on_message_complete = [](llhttp_t* p) {
      Recorder* self = Of(p);
      self->Add("done");
      return self->pauseAtMessage;
    };
    llhttp_init(&parser, llhttp_type_t::HTTP_RESPONSE, &settings);
    // The callbacks capture nothing and find their recorder through this pointer. A copied
    // Recorder would still report to the first one, so use it where it was built.
    parser.data = this;
  }
  static Recorder* Of(llhttp_t* p) { return static_cast<Recorder*>(p->data); }
  // The 0 tells the parser to go on, which lets callbacks return Add's result directly.
  int Add(std::string event) {
    events.push_back(std::move(event));
    return 0;
  }
  llhttp_errno_t Feed(const std::string& bytes) {
    return llhttp_execute(&parser, bytes.data(), bytes.size());
  }
};

TEST(LlhttpAdapterTest, HeaderValueCompleteFollowsEveryValueWhereverTheInputIsCut) {
  const std::string response =
      "HTTP/1.1 201 Created\r\nA: 1\r\nLong-Name: two words\r\nContent-Length: 2\r\n\r\nok";
  // The first and last cuts feed an empty piece, which must be accepted as well.
  for (size_t cut = 0; cut <= response.size(); ++cut) {
    Recorder recorder;
    ASSERT_EQ(recorder.Feed(response.substr(0, cut)), HPE_OK) << cut;
    ASSERT_EQ(recorder.Feed(response.substr(cut)), HPE_OK) << cut;
    // Pieces of one name or value are joined back for the comparison.
    std::vector<std::string> joined;
    for (const std::string& event : recorder.events) {
      const size_t colon = event.find(':');
      // Two neighbours with the same prefix up to the colon are pieces of one item: "value:two"
      // and "value: words" become "value:two words". Separate headers stay apart because
      // "complete" stands between them.
      if (!joined.empty() && colon != std::string::npos &&
          joined.back().compare(0, colon + 1, event, 0, colon + 1) == 0) {
        joined.back() += event.substr(colon + 1);
      } else {
        joined.push_back(event);
      }
    }
    EXPECT_THAT(joined, ElementsAre("field:A", "value:1", "complete", "field:Long-Name",
                                    "value:two words", "complete", "field:Content-Length",
                                    "value:2", "complete", "headers", "body:ok", "done"))
        << "cut at " << cut;
    EXPECT_EQ(recorder.parser.status_code, 201);
  }
}

// Trailer fields are reported like headers but after the body, and "headers" does not come a
// second time.
TEST(LlhttpAdapterTest, ChunkedTrailersEndWithValueCompleteBeforeDone) {
  Recorder recorder;
  ASSERT_EQ(recorder.Feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "3\r\nabc\r\n0\r\nT: v\r\n\r\n"),
            HPE_OK);
  EXPECT_THAT(recorder.events,
              ElementsAre("field:Transfer-Encoding", "value:chunked", "complete", "headers",
                          "body:abc", "field:T", "value:v", "complete", "done"));
}

// With neither a length nor chunks, only llhttp_finish can tell that the body is over, so "done"
// waits for it.
TEST(LlhttpAdapterTest, BodyWithoutLengthEndsWithTheStream) {
  Recorder recorder;
  ASSERT_EQ(recorder.Feed("HTTP/1.1 200 OK\r\n\r\nto the end"), HPE_OK);
  EXPECT_EQ(recorder.events.back(), "body:to the end");
  EXPECT_EQ(llhttp_finish(&recorder.parser), HPE_OK);
  EXPECT_EQ(recorder.events.back(), "done");
}

TEST(LlhttpAdapterTest, ResponseCutShortDoesNotFinish) {
  Recorder recorder;
  ASSERT_EQ(recorder.Feed("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), HPE_OK);
  // Only 3 of the 10 promised bytes came, so the end of the stream is an error here.
  EXPECT_EQ(llhttp_finish(&recorder.parser), HPE_INVALID);
  EXPECT_NE(recorder.events.back(), "done");
}

TEST(LlhttpAdapterTest, PauseAtMessageCompleteLeavesTheRestUnparsedUntilReset) {
  Recorder recorder;
  recorder.pauseAtMessage = HPE_PAUSED;
  const std::string two =
      "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"
      "HTTP/1.1 500 Oops\r\nContent-Length: 1\r\n\r\nb";
  EXPECT_EQ(recorder.Feed(two), HPE_PAUSED);
  // A paused parser repeats its error and fires nothing: "done" stays at one and the status is
  // still 200, not the 500 of the second response.
  EXPECT_EQ(recorder.Feed(two), HPE_PAUSED);
  EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(), "done"), 1);
  EXPECT_EQ(recorder.parser.status_code, 200);

  llhttp_reset(&recorder.parser);
  // Cleared first, since the 204 has no body and completes at its blank line, where it would pause
  // again.
  recorder.pauseAtMessage = 0;
  EXPECT_EQ(recorder.Feed("HTTP/1.1 204 No Content\r\n\r\n"), HPE_OK);
  EXPECT_EQ(recorder.parser.status_code, 204);
}

TEST(LlhttpAdapterTest, MalformedInputAndCallbackErrorsStick) {
  Recorder malformed;
  EXPECT_EQ(malformed.Feed("NOT HTTP\r\n\r\n"), HPE_INVALID);
  // A well-formed response does not revive a failed parser.
  EXPECT_EQ(malformed.Feed("HTTP/1.1 200 OK\r\n\r\n"), HPE_INVALID);

  Recorder refused;
  refused.settings.on_headers_complete = [](llhttp_t*) { return -1; };
  // A callback's -1 surfaces as HPE_USER, and llhttp_finish repeats it.
  EXPECT_EQ(refused.Feed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), HPE_USER);
  EXPECT_EQ(llhttp_finish(&refused.parser), HPE_USER);
}

}  // namespace
}  // namespace discord::llhttp
