/*
 * Drives the HTTP client end to end: every test starts a scripted server whose function plays the
 * peer's side of a connection, then checks what the request's callback receives. Simple exchanges
 * go through the harness's fetch, which returns the response. Tests about order, nesting or
 * lifetime hand requests over inside harness_.run, because the client belongs to the loop thread,
 * and most of them wait on a promise the callback fulfils. Those callbacks refer to locals of the
 * test body, so a test has to see them finish, or destroy the client, before it returns.
 */
#include "websocket/http_client_llhttp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "velmora_fakes/client_harness.h"
#include "velmora_fakes/extra_pki.h"
#include "velmora_fakes/log_capture.h"
#include "velmora_fakes/scripted_server.h"

namespace discord {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velmora_fakes::ClientHarness;
using velmora_fakes::http_response;
using velmora_fakes::Peer;
using velmora_fakes::ReceivedRequest;
using velmora_fakes::ScriptedServer;

// Takes the text between the first two spaces: in "GET /ok HTTP/1.1" start is 4, the next space is
// at 7, and the result is "/ok". Without a space, npos + 1 wraps to 0 and the whole line comes
// back.
std::string Path(const ReceivedRequest& request) {
  const std::string line = request.request_line();
  const size_t start = line.find(' ') + 1;
  return line.substr(start, line.find(' ', start) - start);
}

// Answers every request with its own path as the body.
void AnswerPath(Peer& peer) {
  ReceivedRequest request;
  // The client closes its connection after one complete response, so the loop normally answers
  // once and ends at the next read.
  while (peer.read_request(&request)) {
    peer.write(http_response(200, Path(request)));
  }
}

// Reads the request and then says nothing until the connection goes.
void Silent(Peer& peer) {
  ReceivedRequest request;
  peer.read_request(&request);
  // Holding the connection open leaves the client with neither an answer nor an end of stream. The
  // 5 s outlast the 400 ms time-out set in the failure test.
  peer.read_until_close(5s);
}

// A new fixture is built for each test, so a time-out set in one does not carry over. Members are
// destroyed in reverse order: the harness goes while the trust is still in place.
class HttpClientTest : public ::testing::Test {
 protected:
  // Trust is read when the client makes its TLS context, so it comes first.
  test_support::ScopedTrust trust_;
  ClientHarness harness_;
};

// One client takes all the cases in turn, which also shows that a failed request leaves it able to
// run the next.
TEST_F(HttpClientTest, EachFailureEndsTheRequestWithItsText) {
  ScriptedServer selfSigned(&Silent, test_support::TestPki::get().self_signed());
  // A name mismatch surfaces during the handshake, so it shares that text; "Certificate validation
  // failed" is reported when SetHost itself fails.
  ScriptedServer wrongName(&Silent, test_support::TestPki::get().wrong_name());
  ScriptedServer unknownCa(&Silent, velmora_fakes::extra_pki().unknown_ca);
  ScriptedServer silent(&Silent);
  struct Case {
    std::string url;
    std::string error;
  };
  const std::vector<Case> cases = {
      // An unknown service name fails the resolution without asking any name server.
      {"https://localhost:no-such-service/", "Host resolution failed"},
      {"http://127.0.0.1:" + std::to_string(velmora_fakes::closed_port()) + "/",
       "Connection failed"},
      {selfSigned.base_url() + "/", "TLS Handshake Error"},
      {wrongName.base_url() + "/", "TLS Handshake Error"},
      {unknownCa.base_url() + "/", "TLS Handshake Error"},
      {silent.base_url() + "/", "Request timed out"},
  };
  // Keeps the silent case short. The limit covers the other cases too, from before the resolution
  // on, so their own errors have to arrive within 400 ms.
  harness_.client()->SetHttpTimeout(400);
  velmora_fakes::LogCapture log;
  for (const Case& c : cases) {
    const http::HttpResponse response = harness_.fetch(c.url);
    EXPECT_EQ(response.Error(), c.error) << c.url;
    EXPECT_EQ(response.Status(), 0) << c.url;
    EXPECT_TRUE(response.Body().empty()) << c.url;
  }
  const std::vector<std::string> lines = log.lines();
  // A time-out leaves two lines: the timer callback logs first, then CompleteWithError logs the
  // failure with its text. A failed handshake adds one line per entry from TakeErrors.
  EXPECT_THAT(lines, Contains(HasSubstr("HTTP request failed: Request timed out")));
  EXPECT_THAT(lines, Contains(HasSubstr("HTTP request timed out")));
  EXPECT_THAT(lines, Contains(HasSubstr("TLS Handshake Error - ")));
}

// The counterpart to the handshake failures: with the same trust in place, a matching certificate
// gets through to a response.
TEST_F(HttpClientTest, TrustedCertificateForTheNameIsAccepted) {
  ScriptedServer server(&AnswerPath, test_support::TestPki::get().localhost());
  const http::HttpResponse response = harness_.fetch(server.base_url() + "/ok");
  EXPECT_EQ(response.Error(), "");
  EXPECT_EQ(response.Status(), 200);
  EXPECT_EQ(response.GetBodyAsString(), "/ok");
}

// The line break in the path would turn "X-Injected: yes" into a header line of its own. SendFirst
// sees this through HasSafeHead and fails the request before it creates a socket.
TEST_F(HttpClientTest, AHeadThatWouldBreakALineNeverLeaves) {
  ScriptedServer server(&AnswerPath, test_support::TestPki::get().localhost());
  const http::HttpResponse refused =
      harness_.fetch(server.base_url() + "/a\r\nX-Injected: yes", "GET");
  EXPECT_EQ(refused.Error(), "Invalid request header");
  EXPECT_EQ(refused.Status(), 0);
  // Zero connections shows the refusal came before connecting, not merely before sending.
  EXPECT_EQ(server.connections(), 0);
  // The client goes on with the next request.
  EXPECT_EQ(harness_.fetch(server.base_url() + "/ok").GetBodyAsString(), "/ok");
  EXPECT_EQ(server.connections(), 1);
}

// A plain TEST has no fixture and so no ScopedTrust: the certificate accepted above now fails the
// handshake. It needs its own suite name, since GoogleTest does not allow TEST and TEST_F to share
// one.
TEST(HttpClientTrustTest, TestCaIsNotTrustedWithoutBeingAdded) {
  ScriptedServer server(&AnswerPath, test_support::TestPki::get().localhost());
  ClientHarness harness;
  EXPECT_EQ(harness.fetch(server.base_url() + "/").Error(), "TLS Handshake Error");
}

TEST_F(HttpClientTest, RequestsRunOneAtATimeInHandOverOrder) {
  // The script refers to the server being constructed, which works because it first runs when the
  // requests below connect.
  ScriptedServer server([&](Peer& peer) {
    ReceivedRequest request;
    if (!peer.read_request(&request)) return;
    server.note("start " + Path(request));
    // Gives an overlapping second request time to show: "start /second" would then be noted before
    // "end /first".
    if (Path(request) == "/first") std::this_thread::sleep_for(150ms);
    server.note("end " + Path(request));
    peer.write(http_response(200, Path(request)));
  });
  std::mutex mutex;
  std::vector<std::string> completions;
  std::promise<void> done;
  // Both requests are handed over in one go, so the second finds the first still queued and has to
  // wait for its completion.
  harness_.run([&] {
    for (const std::string path : {"/first", "/second"}) {
      harness_.client()->ExecuteHttpRequestImpl(http::HttpRequest::Create(
          "GET", server.base_url() + path,
          [&, path](const http::HttpRequestBase&, http::HttpResponse response) {
            {
              std::lock_guard lock(mutex);
              completions.push_back(response.GetBodyAsString());
            }
            // Signalled with the lock released: the test goes on and destroys the mutex.
            if (path == "/second") done.set_value();
          }));
    }
  });
  std::future<void> finished = done.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(finished));
  // Read without the mutex: the last push happens before set_value, and the future's readiness
  // makes it visible here.
  EXPECT_THAT(completions, ElementsAre("/first", "/second"));
  EXPECT_THAT(server.notes(),
              ElementsAre("start /first", "end /first", "start /second", "end /second"));
}

TEST_F(HttpClientTest, RequestHandedOverFromACompletionRunsNext) {
  ScriptedServer server(&AnswerPath);
  std::promise<std::string> inner;
  harness_.run([&] {
    harness_.client()->ExecuteHttpRequestImpl(http::HttpRequest::Create(
        "GET", server.base_url() + "/outer", [&](const http::HttpRequestBase&, http::HttpResponse) {
          // The outer request still holds its place in the queue while its callback runs, so this
          // one becomes the second entry and is not started here. Complete starts it after
          // removing the outer entry.
          harness_.client()->ExecuteHttpRequestImpl(http::HttpRequest::Create(
              "GET", server.base_url() + "/inner",
              [&](const http::HttpRequestBase&, http::HttpResponse response) {
                inner.set_value(response.GetBodyAsString());
              }));
        }));
  });
  std::future<std::string> result = inner.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(result));
  EXPECT_EQ(result.get(), "/inner");
}

TEST_F(HttpClientTest, ResponseBodiesInEveryFraming) {
  const std::string large(200000, 'x');
  ScriptedServer server(
      [&](Peer& peer) {
        ReceivedRequest request;
        if (!peer.read_request(&request)) return;
        const std::string path = Path(request);
        if (path == "/repeated") {
          peer.write(http_response(200, "r", "X-Twice: one\r\nx-twice: two\r\n"));
        } else if (path == "/chunked") {
          // Chunks of 5 and 6 bytes join to "hello world", and the zero chunk ends the body. The
          // trailer after it passes through the same header callbacks, so X-Trailer lands among
          // the response headers.
          peer.write(
              "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
              "5\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n");
        } else if (path == "/until-close") {
          // With neither a length nor chunks, the end of the stream ends the body: Finish tells
          // the parser, which then reports the message complete.
          peer.write("HTTP/1.1 200 OK\r\nX-Framing: none\r\n\r\nread until the end");
          peer.close();
        } else if (path == "/large") {
          peer.write(http_response(200, large));
        } else if (path == "/interim") {
          // The parser has to run on past two interim answers in the same stream;
          // OnMessageComplete discards their headers, so Link must not show up in the result.
          peer.write(
              "HTTP/1.1 100 Continue\r\n\r\n"
              "HTTP/1.1 103 Early Hints\r\nLink: </style.css>\r\n\r\n" +
              http_response(200, "final"));
        } else if (path == "/echo-size") {
          peer.write(http_response(201, std::to_string(request.body.size())));
        }
      },
      test_support::TestPki::get().localhost());
  const http::HttpResponse repeated = harness_.fetch(server.base_url() + "/repeated");
  // Lookup ignores case, but the stored name keeps its spelling. The first of the two fields wins,
  // leaving one entry, "X-Twice" with "one".
  ASSERT_EQ(repeated.Headers().count("x-twice"), 1u);
  EXPECT_EQ(repeated.Headers().find("x-twice")->first, "X-Twice");
  EXPECT_EQ(repeated.Headers().find("x-twice")->second, "one");

  const http::HttpResponse chunked = harness_.fetch(server.base_url() + "/chunked");
  EXPECT_EQ(chunked.GetBodyAsString(), "hello world");
  EXPECT_EQ(chunked.Headers().count("X-Trailer"), 1u);

  const http::HttpResponse untilClose = harness_.fetch(server.base_url() + "/until-close");
  EXPECT_EQ(untilClose.Error(), "");
  EXPECT_EQ(untilClose.GetBodyAsString(), "read until the end");

  EXPECT_EQ(harness_.fetch(server.base_url() + "/large").GetBodyAsString(), large);

  // Interim answers come before the real one and are not it.
  const http::HttpResponse interim = harness_.fetch(server.base_url() + "/interim");
  EXPECT_EQ(interim.Status(), 200);
  EXPECT_EQ(interim.GetBodyAsString(), "final");
  EXPECT_EQ(interim.Headers().count("Link"), 0u);

  std::promise<http::HttpResponse> posted;
  harness_.run([&] {
    auto request =
        http::HttpRequest::Create("POST", server.base_url() + "/echo-size",
                                  [&](const http::HttpRequestBase&, http::HttpResponse response) {
                                    posted.set_value(std::move(response));
                                  });
    // Set before the hand-over, because an idle client serializes the head as soon as it gets the
    // request.
    request->SetBody(std::string(100000, 'b'));
    harness_.client()->ExecuteHttpRequestImpl(std::move(request));
  });
  std::future<http::HttpResponse> echoed = posted.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(echoed));
  const http::HttpResponse echo = echoed.get();
  EXPECT_EQ(echo.Status(), 201);
  EXPECT_EQ(echo.GetBodyAsString(), "100000");
}

TEST_F(HttpClientTest, BytesAfterACompleteResponseNeverReachTheNextRequest) {
  ScriptedServer server([](Peer& peer) {
    ReceivedRequest request;
    if (!peer.read_request(&request)) return;
    // A second response nobody asked for, right behind the first, then more stray bytes.
    peer.write(http_response(200, Path(request)) + http_response(500, "stray"));
    // By now the client should have closed this connection, so "late" tests bytes sent after
    // completion, while "stray" tests bytes directly behind the response.
    std::this_thread::sleep_for(100ms);
    peer.write(http_response(500, "late"));
    peer.read_until_close(2s);
  });
  for (const std::string path : {"/a", "/b", "/c"}) {
    const http::HttpResponse response = harness_.fetch(server.base_url() + path);
    EXPECT_EQ(response.Status(), 200) << path;
    EXPECT_EQ(response.GetBodyAsString(), path);
  }
  EXPECT_EQ(server.connections(), 3);
}

TEST_F(HttpClientTest, FailureAfterPartOfTheBodyKeepsNoneOfIt) {
  ScriptedServer server([](Peer& peer) {
    ReceivedRequest request;
    if (!peer.read_request(&request)) return;
    if (Path(request) == "/cut") {
      // Announces 100 bytes and sends 7, so the parser keeps waiting for the other 93 and the
      // response never completes.
      peer.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nX-Seen: yes\r\n\r\npartial");
      peer.read_until_close(3s);
      return;
    }
    peer.write(http_response(200, "whole"));
  });
  // Only the time-out ends a response cut short, and on a busy machine it may fire before the
  // partial response arrives; it doubles until the request failed with the headers in hand.
  http::HttpResponse cut;
  // Runs at most eight times, from 250 to 32000 ms; the check after the loop fails if no attempt
  // saw the header.
  for (int32_t timeout = 250; timeout <= 32000; timeout *= 2) {
    harness_.client()->SetHttpTimeout(timeout);
    cut = harness_.fetch(server.base_url() + "/cut");
    EXPECT_EQ(cut.Error(), "Request timed out");
    EXPECT_TRUE(cut.Body().empty());
    if (cut.Headers().count("X-Seen") == 1) {
      break;
    }
  }
  EXPECT_EQ(cut.Headers().count("X-Seen"), 1u);
  EXPECT_EQ(harness_.fetch(server.base_url() + "/next").GetBodyAsString(), "whole");
}

// A reset ends the request as soon as it arrives, long before the request's own time-out (30 s
// here, the client's default); a body that runs to the end of the stream is not taken for whole
// when a reset ends it.
TEST_F(HttpClientTest, AResetEndsTheRequestAtOnceWithConnectionLost) {
  struct Case {
    std::string name;
    std::string answered;  // what the server sends before the reset
  };
  const std::vector<Case> cases = {
      {"before any answer", ""},
      {"in a body of known length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"},
      {"in a body that runs to the end of the stream", "HTTP/1.1 200 OK\r\n\r\npartial"},
  };
  // The 10 s wait below proves an early end only while the default time-out is longer than that.
  ASSERT_EQ(harness_.client()->HttpTimeout(), 30000);
  for (const bool tls : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tls ? "https, " : "http, ") + c.name);
      // Captures the case by reference; it lives in the vector, which outlasts the server.
      const auto script = [&c](Peer& peer) {
        ReceivedRequest request;
        if (!peer.read_request(&request)) return;
        if (!c.answered.empty()) {
          peer.write(c.answered);
          // Lets the client read the partial answer first, since a reset can discard received
          // bytes that are still unread.
          std::this_thread::sleep_for(50ms);
        }
        peer.reset();
      };
      std::unique_ptr<ScriptedServer> server =
          tls ? std::make_unique<ScriptedServer>(script, test_support::TestPki::get().localhost())
              : std::make_unique<ScriptedServer>(script);
      const http::HttpResponse response = harness_.fetch(server->base_url() + "/", "GET", 10s);
      EXPECT_EQ(response.Error(), "Connection lost");
      EXPECT_EQ(response.Status(), 0);
      EXPECT_TRUE(response.Body().empty());
    }
  }
}

TEST_F(HttpClientTest, BodyBeyondTheLimitIsRefusedLikeMalformedBytes) {
  // One byte over the limit, sent in pieces for as long as the client reads.
  static_assert(HttpClient::kMaxBodyBytes == 32000000);
  ScriptedServer server([](Peer& peer) {
    ReceivedRequest request;
    if (!peer.read_request(&request)) return;
    const std::string piece(1000000, 'x');
    if (!peer.write("HTTP/1.1 200 OK\r\nContent-Length: 32000001\r\n\r\n")) return;
    // 32 pieces of 1000000 bytes fill the limit exactly, so the single byte after them is the one
    // too many. A failed write ends the loop early.
    for (int i = 0; i < 32 && peer.write(piece); ++i) {
    }
    peer.write("x");
    peer.read_until_close(5s);
  });
  // Refused bytes stop the reading but do not complete the request, so a shorter time-out than the
  // default keeps the test brief.
  harness_.client()->SetHttpTimeout(3000);
  const http::HttpResponse response = harness_.fetch(server.base_url() + "/");
  EXPECT_EQ(response.Status(), 0);
  EXPECT_EQ(response.Error(), "Request timed out");
  EXPECT_TRUE(response.Body().empty());
}

// The request ends by the time-out in force at its hand-over, not by the hour set right after
// it, timed on the loop's clock: the wait below gives up long before any hour.
TEST_F(HttpClientTest, TimeOutAppliesFromTheNextHandOver) {
  ScriptedServer server([](Peer& peer) {
    ReceivedRequest request;
    peer.read_request(&request);
    peer.read_until_close(60s);
  });
  constexpr uint64_t kHour = 3600000;
  harness_.client()->SetHttpTimeout(200);
  struct Ending {
    uint64_t loopMilliseconds;
    std::string error;
  };
  std::promise<Ending> first;
  harness_.run([&] {
    // libuv caches the loop's time and runs its timers by it. Measured on another clock, the wait
    // could come out slightly under 200 ms.
    uv_loop_t* loop = harness_.loop()->Loop();
    harness_.client()->ExecuteHttpRequestImpl(
        http::HttpRequest::Create("GET", server.base_url() + "/",
                                  [&first, loop, start = uv_now(loop)](
                                      const http::HttpRequestBase&, http::HttpResponse response) {
                                    first.set_value({uv_now(loop) - start, response.Error()});
                                  }));
    // Too late for the request already started.
    harness_.client()->SetHttpTimeout(static_cast<int32_t>(kHour));
  });
  std::future<Ending> ended = first.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(ended));
  const Ending ending = ended.get();
  EXPECT_EQ(ending.error, "Request timed out");
  EXPECT_GE(ending.loopMilliseconds, 200u);
  EXPECT_LT(ending.loopMilliseconds, kHour);
}

TEST_F(HttpClientTest, DestroyingTheClientDropsQueuedRequestsUncalled) {
  ScriptedServer server(&Silent);
  // Atomic because a callback would run on the loop thread while the test reads the count here.
  std::atomic<int> called{0};
  harness_.run([&] {
    for (int i = 0; i < 3; ++i) {
      harness_.client()->ExecuteHttpRequestImpl(http::HttpRequest::Create(
          "GET", server.base_url() + "/",
          [&](const http::HttpRequestBase&, http::HttpResponse) { ++called; }));
    }
  });
  // Lets the first request get under way, so the destruction meets one request in progress and two
  // waiting. The second pause gives a wrongly made call time to show.
  std::this_thread::sleep_for(100ms);
  harness_.destroy_client();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(called.load(), 0);
}

TEST_F(HttpClientTest, ACompletionMayDestroyTheClient) {
  ScriptedServer server(&AnswerPath);
  // A client of the test's own, so that the callback can destroy it through this pointer.
  std::unique_ptr<HttpClient> client;
  std::promise<std::string> answered;
  harness_.run([&] {
    client = std::make_unique<HttpClient>(harness_.loop(), 5000);
    for (const std::string path : {"/first", "/never"}) {
      client->Send(
          http::HttpRequest::Create("GET", server.base_url() + path,
                                    [&](const http::HttpRequestBase&, http::HttpResponse response) {
                                      // Complete is still on the stack here. It holds the request,
                                      // and with it this callback, in a local, and checks its copy
                                      // of alive_ before touching the queue again, so "/never" is
                                      // dropped. The response is a parameter by value and outlives
                                      // the client.
                                      client.reset();
                                      answered.set_value(response.GetBodyAsString());
                                    }));
    }
  });
  std::future<std::string> body = answered.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(body));
  EXPECT_EQ(body.get(), "/first");
  harness_.run([&] { EXPECT_EQ(client, nullptr); });
}

}  // namespace
}  // namespace discord
