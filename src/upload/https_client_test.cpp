/*
 * Exercises HttpsClient::send() through real exchanges with local servers and checks the status,
 * body state or failure kind that the caller gets back. A test registers its routes, starts the
 * server and sends with a client made for that call. Handlers report what they saw through
 * captured locals, which the test reads once send() has returned. PatternSource supplies the
 * streamed request bodies and notes how much the sender asked for. Several tests also bound the
 * elapsed time, so a wait on a stalled peer shows up as a failure.
 */
#include "upload/https_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/https_server.h"
#include "support/test_pki.h"

namespace upload::http {
namespace {

using namespace std::chrono_literals;
using test_support::HttpsServer;
using test_support::TestPki;

// A body of which only `available` bytes exist; records the largest piece asked for.
class PatternSource final : public BodySource {
 public:
  explicit PatternSource(std::size_t available) : available_(available) {}
  // Gives the smaller of the room offered and what is left, then 0 once the supply is used up.
  // With 5'000 available and pieces of 4'096 it returns 4'096, 904 and 0. Since given_ never
  // passes available_, the subtraction cannot wrap.
  tl::expected<std::size_t, std::string> read(std::span<char> out) override {
    // Noted before the size is cut to what remains, so it tells what the sender asked for, not
    // what it got.
    largest_ask_ = std::max(largest_ask_, out.size());
    std::size_t n = std::min(out.size(), available_ - given_);
    std::fill_n(out.data(), n, 'p');
    given_ += n;
    return n;
  }
  std::size_t largest_ask_ = 0;

 private:
  std::size_t available_;
  std::size_t given_ = 0;
};

// The default time-outs are 10 s to connect and 900 s in all, so an exchange that ends within the
// 5 s some tests allow was not ended by either of them.
HttpsClient client() { return *HttpsClient::create(); }

Request request(std::string method, std::string url) {
  Request out;
  out.method = std::move(method);
  out.url = std::move(url);
  return out;
}

// Copies the StreamBody but not its source: the BodySource behind the pointer must live until
// send() returns.
Request put(std::string url, StreamBody body, bool read_reply_body = true) {
  Request out = request("PUT", std::move(url));
  out.body = body;
  out.read_reply_body = read_reply_body;
  return out;
}

auto elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start;
}

class HttpsClientTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so this member exists before the test's body
  // runs and is destroyed only after the body's own servers and clients.
  test_support::ScopedTrust trust_;
};

TEST_F(HttpsClientTest, TrustsOnlyCertificatesForTheHostFromTheTrustedAuthority) {
  struct Case {
    const test_support::CertificatePair& identity;
    bool accepted;
  };
  const TestPki& pki = TestPki::get();
  for (const Case& test : {Case{pki.localhost(), true}, Case{pki.wrong_name(), false},
                           Case{pki.self_signed(), false}}) {
    HttpsServer server(test.identity);
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("ok", "text/plain");
    });
    server.start();
    auto reply = client().send(request("GET", server.base_url() + "/"));
    EXPECT_EQ(reply.has_value(), test.accepted) << test.identity.certificate;
    if (!reply) {
      // A refused certificate ends the exchange during the TLS handshake, before there is any
      // reply head, hence a transport failure.
      EXPECT_EQ(reply.error().kind, FailureKind::kTransport);
    }
  }
}

TEST_F(HttpsClientTest, RefusesBadHeadersBeforeSendingAnything) {
  std::atomic<int> requests = 0;
  HttpsServer server;
  server.routes().Get("/", [&](const httplib::Request&, httplib::Response&) { ++requests; });
  server.start();
  struct Case {
    Header header;
    const char* text;
  };
  // The first three cases break the token rule for names (empty, space, colon), the others the
  // rule for values. The NUL case passes its length of 3, because a plain literal would end at the
  // NUL and leave a valid "a". 0x7f is a control character although it lies above the printable
  // range.
  for (const auto& test : {Case{{"", "v"}, "invalid HTTP header name"},
                           Case{{"Bad Name", "v"}, "invalid HTTP header name"},
                           Case{{"X:Y", "v"}, "invalid HTTP header name"},
                           Case{{"X-Ok", "a\r\nInjected: 1"}, "failed to parse header value"},
                           Case{{"X-Ok", std::string("a\0b", 3)}, "failed to parse header value"},
                           Case{{"X-Ok", "a\x7f"}, "failed to parse header value"}}) {
    Request with_header = request("GET", server.base_url() + "/");
    with_header.headers = {test.header};
    auto reply = client().send(with_header);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, FailureKind::kInvalidHeader);
    EXPECT_EQ(reply.error().text, test.text);
  }
  // Checked before the request with a tab, which is accepted and does reach the counting handler.
  EXPECT_EQ(requests, 0);
  Request with_tab = request("GET", server.base_url() + "/");
  with_tab.headers = {{"X-Tab", "a\tb"}};
  EXPECT_TRUE(client().send(with_tab));
}

TEST_F(HttpsClientTest, StreamsExactlyTheDeclaredLengthWithoutExpect) {
  HttpsServer server;
  // Starts as "unset" because a missing header is read as an empty string: the later comparison
  // with "" thus also proves that the handler ran.
  std::string seen_expect = "unset", seen_length, seen_agent;
  std::size_t received = 0;
  server.routes().Put("/object", [&](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& read) {
    seen_expect = req.get_header_value("Expect");
    seen_length = req.get_header_value("Content-Length");
    seen_agent = req.get_header_value("User-Agent");
    read([&](const char*, size_t n) {
      received += n;
      return true;
    });
    res.status = 201;
  });
  server.start();
  PatternSource source(1'000'000);  // more than declared: the surplus is never asked for
  auto reply = client().send(put(server.base_url() + "/object", {10'000, &source}, false));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body_state, BodyState::kNotRead);
  EXPECT_EQ(received, 10'000u);
  EXPECT_EQ(seen_length, "10000");
  EXPECT_EQ(seen_expect, "");
  EXPECT_EQ(seen_agent, "Parvela/0.1.0");
  EXPECT_LE(source.largest_ask_, 10'000u);  // never past the declared length
}

// The source runs dry after 5'000 of 10'000 declared bytes while the handler is still reading for
// the rest. Neither side would move again unless the client turns the early 0 from read() into a
// failure.
TEST_F(HttpsClientTest, ShortBodyFailsTheRequestInsteadOfHanging) {
  HttpsServer server;
  server.routes().Put("/object", [&](const httplib::Request&, httplib::Response& res,
                                     const httplib::ContentReader& read) {
    read([](const char*, size_t) { return true; });
    res.status = 200;
  });
  server.start();
  PatternSource source(5'000);
  auto start = std::chrono::steady_clock::now();
  auto reply = client().send(put(server.base_url() + "/object", {10'000, &source}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, FailureKind::kTransport);
  EXPECT_EQ(reply.error().text, "request body ended before its declared length");
  EXPECT_LT(elapsed_since(start), 5s);
}

TEST_F(HttpsClientTest, BoundsReplyBodies) {
  HttpsServer server;
  server.routes().Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "text/plain");
  });
  server.routes().Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // Shared ownership keeps the text alive for the content provider, which is called after this
    // handler has returned.
    auto body = std::make_shared<std::string>(std::stoul(req.matches[1]), 'c');
    res.set_chunked_content_provider("text/plain", [body](size_t offset, httplib::DataSink& sink) {
      // The offset counts the bytes already sent. A body of 65'537 bytes goes out as sixteen
      // pieces of 4'000 and one of 1'537; the next call finds nothing left and ends the chunked
      // reply.
      if (offset < body->size()) {
        sink.write(body->data() + offset, std::min<size_t>(4000, body->size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  server.routes().Get("/declared", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100'000, "text/plain", [&](size_t, size_t, httplib::DataSink&) {
      server.stall();  // the body never comes: a client must decide from the head
      return false;
    });
  });
  server.start();
  struct Case {
    std::string path;
    BodyState state;
  };
  // The limit is inclusive: 65'536 bytes are complete and one more is too many. The state depends
  // on how the excess is found out. A /size reply carries a Content-Length and is refused from its
  // head, while a chunked one declares no length, so its bytes must be counted as they arrive.
  for (const auto& test :
       {Case{"/size/65536", BodyState::kComplete}, Case{"/chunked/65536", BodyState::kComplete},
        Case{"/size/65537", BodyState::kDeclaredTooLarge},
        Case{"/chunked/65537", BodyState::kTooLarge},
        Case{"/declared", BodyState::kDeclaredTooLarge}}) {
    auto start = std::chrono::steady_clock::now();
    auto reply = client().send(request("GET", server.base_url() + test.path));
    ASSERT_TRUE(reply) << test.path;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body_state, test.state) << test.path;
    if (test.state == BodyState::kComplete) {
      EXPECT_EQ(reply->body.size(), kReplyLimit);
    }
    EXPECT_LT(elapsed_since(start), 5s);
  }
}

// The body is 64 << 20 = 67'108'864 bytes and the handler never calls its reader, so the status
// can arrive while the client is still sending. Trouble with the rest of the upload must not
// replace the 403 with a transport failure.
TEST_F(HttpsClientTest, EarlyStatusWinsOverTheUnsentRestOfTheBody) {
  HttpsServer server;
  server.routes().Put("/object", [](const httplib::Request&, httplib::Response& res,
                                    const httplib::ContentReader&) {
    res.status = 403;  // refused without reading the body
  });
  server.start();
  PatternSource source(64 << 20);
  auto reply = client().send(put(server.base_url() + "/object", {64 << 20, &source}, false));
  ASSERT_TRUE(reply) << reply.error().text;
  EXPECT_EQ(reply->status, 403);
}

TEST_F(HttpsClientTest, ReturnsRedirectsWithoutFollowingThem) {
  HttpsServer server;
  std::atomic<int> followed = 0;
  server.routes().Get("/from", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/to", 302);
  });
  // Counts visits to the redirect's target; a client that followed the 302 would raise it above 0.
  server.routes().Get("/to", [&](const httplib::Request&, httplib::Response&) { ++followed; });
  server.start();
  auto reply = client().send(request("GET", server.base_url() + "/from"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(followed, 0);
}

TEST_F(HttpsClientTest, CancellationAbandonsAnAwaitedReplyAtOnce) {
  HttpsServer server;
  std::atomic<bool> arrived = false;
  server.routes().Post("/slow", [&](const httplib::Request&, httplib::Response& res) {
    arrived = true;
    server.stall();
    res.status = 200;
  });
  server.start();
  runtime::CancellationToken token;
  std::thread canceller([&] {
    // Waits until the handler has the request, so that the token fires while the reply is awaited.
    // The loop gives up after 500 x 10 ms = 5 s and cancels anyway, so the thread ends even if the
    // request never arrives.
    for (int i = 0; i < 500 && !arrived; ++i) std::this_thread::sleep_for(10ms);
    token.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Request slow = request("POST", server.base_url() + "/slow");
  slow.body = JsonBody{"{}"};
  slow.cancel = &token;
  auto reply = client().send(slow);
  auto took = elapsed_since(start);
  // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
  // that is still joinable terminates the program. The time was taken before this, so the join
  // does not count.
  canceller.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, FailureKind::kCancelled);
  // Tells a cancellation of an awaited reply from one that fired only because the polling ran out.
  EXPECT_TRUE(arrived);
  EXPECT_LT(took, 5s);
}

TEST_F(HttpsClientTest, RefusesAPlainHttpAddressWithoutConnecting) {
  std::atomic<int> requests = 0;
  httplib::Server plain;
  plain.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    ++requests;
    res.set_content("ok", "text/plain");
  });
  const int port = plain.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // listen_after_bind() blocks until the server is stopped, so it needs its own thread. The port
  // is already known from the bind.
  std::thread serving([&] { plain.listen_after_bind(); });
  // Waits up to about 5 s for the server to run, so that the request has a live target and stop()
  // has a running server to end.
  for (int i = 0; i < 5000 && !plain.is_running(); ++i) std::this_thread::sleep_for(1ms);

  auto reply = client().send(request("GET", "http://127.0.0.1:" + std::to_string(port) + "/"));
  // Stopping lets the serving thread return and the join finish; both come before the assertions,
  // which may leave the test early.
  plain.stop();
  serving.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, FailureKind::kTransport);
  EXPECT_EQ(requests, 0);
}

TEST_F(HttpsClientTest, UnreachableServerIsATransportFailure) {
  // Only the number outlives the block below: the server that used the port is destroyed before
  // the request is sent.
  int port;
  {
    HttpsServer server;
    server.start();
    port = server.port();
  }
  auto reply = client().send(request("GET", "https://localhost:" + std::to_string(port) + "/"));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, FailureKind::kTransport);
  EXPECT_FALSE(reply.error().text.empty());
}

}  // namespace
}  // namespace upload::http
