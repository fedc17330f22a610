#include "websocket/auth/loopback_redirect_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/uv/threaded_event_loop.h"

namespace discord::auth {
namespace {

// A connection to 127.0.0.1:`port`, closed when it goes; reads give up after 30 s, a bound
// that only decides when a test fails.
class LoopbackConnection {
 public:
  explicit LoopbackConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~LoopbackConnection() { close(fd_); }
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;

  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) { (void)!write(fd_, bytes.data(), bytes.size()); }
  // Everything until the server closes or resets the connection; "<open>" when the read bound
  // passed first.
  std::string ReadToEnd() {
    std::string reply;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = read(fd_, buffer, sizeof(buffer))) > 0) {
      reply.append(buffer, static_cast<size_t>(n));
    }
    return n == 0 || errno == ECONNRESET ? reply : "<open>";
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Sends `request` to 127.0.0.1:`port` and reads until the server closes.
std::string Exchange(int port, const std::string& request) {
  LoopbackConnection connection(port);
  if (!connection.Connected()) {
    return "";
  }
  connection.Send(request);
  return connection.ReadToEnd();
}

// As many connections as the receiver holds, none of them sending anything yet.
std::vector<std::unique_ptr<LoopbackConnection>> OpenAsManyAsHeld(int port) {
  std::vector<std::unique_ptr<LoopbackConnection>> opened;
  for (size_t i = 0; i < LoopbackRedirectServer::kMaximumConnections; ++i) {
    opened.push_back(std::make_unique<LoopbackConnection>(port));
    EXPECT_TRUE(opened.back()->Connected());
  }
  return opened;
}

class LoopbackRedirectServerTest : public ::testing::Test {
 protected:
  LoopbackRedirectServerTest()
      : loop_(std::make_shared<uv::ThreadedEventLoop>("WebSocketClient", nullptr, nullptr)) {
    loop_->PerformBlocking([this] {
      server_ = std::make_unique<LoopbackRedirectServer>(
          loop_->Loop(), [this](const RedirectQuery& query) {
            std::lock_guard lock(mutex_);
            seen_.push_back(query.code + "|" + query.state + "|" + query.error);
            if (query.state != "good") {
              return std::string("https://discord.test/oauth2/error");
            }
            server_->Stop();  // the flow ended: no new connection is taken
            return std::string("https://discord.test/oauth2/authorized");
          });
      port_ = server_->Listen();
    });
  }
  ~LoopbackRedirectServerTest() override {
    loop_->PerformBlocking([this] { server_.reset(); });
  }

  std::vector<std::string> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  std::shared_ptr<uv::ThreadedEventLoop> loop_;
  std::unique_ptr<LoopbackRedirectServer> server_;
  int port_ = -1;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST_F(LoopbackRedirectServerTest, AnswersTheCallbackAndNothingElse) {
  ASSERT_GT(port_, 0);
  EXPECT_EQ(Exchange(port_, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n"
            "Connection: close\r\n\r\n404 Not Found");
  EXPECT_EQ(Exchange(port_, "HEAD /callback?state=good HTTP/1.1\r\n\r\n").substr(0, 22),
            "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Exchange(port_, "BROKEN\r\n\r\n"), "");  // closed without an answer

  // A wrong state gets the failure page, and the receiver keeps listening.
  EXPECT_EQ(Exchange(port_, "GET /callback?code=c1&state=forged HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 302 Found\r\nLocation: https://discord.test/oauth2/error\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(Exchange(port_, "GET /callback?code=a%2Bb&state=good HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 302 Found\r\nLocation: https://discord.test/oauth2/authorized\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(Seen(), (std::vector<std::string>{"c1|forged|", "a+b|good|"}));

  // Stopped by the handler: nothing listens on the port any more.
  EXPECT_EQ(Exchange(port_, "GET /callback?state=good HTTP/1.1\r\n\r\n"), "");
  loop_->PerformBlocking([this] { EXPECT_FALSE(server_->Listening()); });
}

TEST_F(LoopbackRedirectServerTest, ListensAgainAfterStopOnAFreshPort) {
  ASSERT_GT(port_, 0);
  int again = -1;
  loop_->PerformBlocking([&] {
    server_->Stop();
    again = server_->Listen();
  });
  ASSERT_GT(again, 0);
  EXPECT_EQ(Exchange(again, "GET /x HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 404 Not Found");
}

TEST_F(LoopbackRedirectServerTest, IdleConnectionsNeverKeepTheRedirectOut) {
  ASSERT_GT(port_, 0);
  // As many idle connections as the receiver holds, one of them half-way through a request.
  const std::vector<std::unique_ptr<LoopbackConnection>> idle = OpenAsManyAsHeld(port_);
  idle[1]->Send("GET /callback?state=forged HTTP/1.1\r\n");

  // Connections are accepted in the order they came, so the redirect finds them all open.
  EXPECT_EQ(Exchange(port_, "GET /callback?code=c&state=good HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 302 Found\r\nLocation: https://discord.test/oauth2/authorized\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(Seen(), (std::vector<std::string>{"c|good|"}));
}

TEST_F(LoopbackRedirectServerTest, ANewConnectionTakesThePlaceOfTheOldestIdleOne) {
  ASSERT_GT(port_, 0);
  const std::vector<std::unique_ptr<LoopbackConnection>> idle = OpenAsManyAsHeld(port_);
  // Answered, so the receiver has taken it, and made room for it, before the checks below.
  EXPECT_EQ(Exchange(port_, "GET /x HTTP/1.1\r\n\r\n").substr(0, 22), "HTTP/1.1 404 Not Found");

  // The most recent of the others is still served; the first one was closed unanswered.
  idle.back()->Send("GET /y HTTP/1.1\r\n\r\n");
  EXPECT_EQ(idle.back()->ReadToEnd().substr(0, 22), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(idle.front()->ReadToEnd(), "");
  idle[1]->Send("GET /z HTTP/1.1\r\n\r\n");
  EXPECT_EQ(idle[1]->ReadToEnd().substr(0, 22), "HTTP/1.1 404 Not Found");
}

TEST_F(LoopbackRedirectServerTest, AHeadOverTheLimitIsNeverAnswered) {
  ASSERT_GT(port_, 0);
  const std::string padding(RedirectRequestReader::kMaximumHeadBytes, 'a');
  EXPECT_EQ(Exchange(port_, "GET /callback?state=good&pad=" + padding + " HTTP/1.1\r\n\r\n"), "");
  EXPECT_TRUE(Seen().empty());
  loop_->PerformBlocking([this] { EXPECT_TRUE(server_->Listening()); });
}

}  // namespace
}  // namespace discord::auth
