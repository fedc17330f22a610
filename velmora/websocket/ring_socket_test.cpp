#include "websocket/ring_socket.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "velmora_fakes/client_harness.h"
#include "velmora_fakes/log_capture.h"
#include "velmora_fakes/scripted_server.h"
#include "velmora_fakes/websocket_frames.h"

namespace discord {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velmora_fakes::ClientHarness;
using velmora_fakes::Peer;
using velmora_fakes::ScriptedServer;
using Result = RingSocket::ConnectResult;

// The addresses a TCP connection to "localhost" is offered, in the resolver's order.
std::vector<std::string> LocalhostAddresses() {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  std::vector<std::string> texts;
  if (getaddrinfo("localhost", "1", &hints, &list) != 0) {
    return texts;
  }
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address =
        entry->ai_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr);
    texts.emplace_back(inet_ntop(entry->ai_family, address, text, sizeof(text)));
  }
  freeaddrinfo(list);
  return texts;
}

// What a socket's listener heard, on the loop thread: the connect's outcomes, and how the
// stream ended once it did.
class ConnectRecorder final : public RingSocket::Listener {
 public:
  void OnConnected(Result result) override {
    results_.push_back(result);
    if (results_.size() == 1) {
      first_.set_value();
    }
  }
  void OnReadable() override {
    if (socket_ != nullptr && socket_->EndOfStream() && !ended_) {
      ended_ = true;
      end_.set_value(socket_->StreamError());
    }
  }
  void OnWritable() override {}

  void Watch(const RingSocket* socket) { socket_ = socket; }
  std::future<void> First() { return first_.get_future(); }
  // The stream's error once it ended.
  std::future<int> End() { return end_.get_future(); }
  const std::vector<Result>& results() const { return results_; }

 private:
  const RingSocket* socket_ = nullptr;
  std::vector<Result> results_;
  std::promise<void> first_;
  bool ended_ = false;
  std::promise<int> end_;
};

class RingSocketTest : public ::testing::Test {
 protected:
  ~RingSocketTest() override {
    harness_.run([this] { socket_.reset(); });
  }

  // Connects a socket to host:`port` and answers what its listener heard once the first outcome
  // arrived, and the peer it reached.
  std::vector<Result> Connect(const std::string& host, int port, std::string* peer,
                              uint64_t attemptTimeout = RingSocket::kUnboundedAttempts) {
    std::future<void> first = recorder_->First();
    harness_.run([&] {
      socket_ =
          std::make_unique<RingSocket>(harness_.loop()->Loop(), recorder_.get(), attemptTimeout);
      recorder_->Watch(socket_.get());
      socket_->Connect(host, std::to_string(port));
    });
    EXPECT_TRUE(velmora_fakes::arrives(first, 30s)) << "the connect never ended";
    std::vector<Result> results;
    harness_.run([&] {
      results = recorder_->results();
      *peer = socket_->RemoteEndpoint();
    });
    return results;
  }

  test_support::ScopedTrust trust_;
  ClientHarness harness_;
  std::unique_ptr<ConnectRecorder> recorder_ = std::make_unique<ConnectRecorder>();
  std::unique_ptr<RingSocket> socket_;
};

TEST_F(RingSocketTest, AnAttemptTimeOutGivesUpAnAddressThatNeverAnswers) {
  velmora_fakes::UnansweringPort unanswering;
  ASSERT_TRUE(unanswering.ready());
  std::string peer;
  EXPECT_THAT(Connect("127.0.0.1", unanswering.port(), &peer, 200),
              ElementsAre(Result::kConnectFailed));
  EXPECT_EQ(peer, "");
}

TEST_F(RingSocketTest, TheListenerHearsAtOnceHowTheStreamEnded) {
  struct Case {
    std::string name;
    std::function<void(Peer&)> end;
    int error;
  };
  const std::vector<Case> cases = {
      {"the peer's end of stream", [](Peer& peer) { peer.close(); }, 0},
      {"a reset", [](Peer& peer) { peer.reset(); }, UV_ECONNRESET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness_.run([&] {
      socket_.reset();
      recorder_ = std::make_unique<ConnectRecorder>();
    });
    // The server ends the connection once it has heard from the client, which is connected then.
    ScriptedServer server([&](Peer& peer) {
      std::string hello;
      if (peer.read_exact(1, &hello)) c.end(peer);
    });
    std::string peer;
    ASSERT_THAT(Connect("127.0.0.1", server.port(), &peer), ElementsAre(Result::kConnected));
    harness_.run([&] {
      const uint8_t hello = 'h';
      socket_->Write(&hello, 1);
    });
    std::future<int> end = recorder_->End();
    ASSERT_TRUE(velmora_fakes::arrives(end, 10s)) << "the end went unnoticed";
    EXPECT_EQ(end.get(), c.error);
  }
}

// Connections to a host with several addresses: "localhost" where the hosts file names it ::1
// first and 127.0.0.1 after it, as Debian's stock file does. The fakes here listen on 127.0.0.1
// only. The CTest entry velmora_websocket_stock_hosts runs these tests in the private network
// namespace of tests/discord_fake/run_in_namespace.sh, whose hosts file is like that; elsewhere
// they run only when the machine's file is.
class HostWithSeveralAddressesTest : public RingSocketTest {
 protected:
  void SetUp() override {
    const std::vector<std::string> addresses = LocalhostAddresses();
    if (addresses.empty() || addresses.front() != "::1" ||
        std::find(addresses.begin(), addresses.end(), "127.0.0.1") == addresses.end()) {
      GTEST_SKIP() << "\"localhost\" does not resolve to ::1 first and 127.0.0.1 here; the CTest "
                      "entry velmora_websocket_stock_hosts runs these tests where it does";
    }
  }

  std::vector<Result> Connect(int port, std::string* peer,
                              uint64_t attemptTimeout = RingSocket::kUnboundedAttempts) {
    return RingSocketTest::Connect("localhost", port, peer, attemptTimeout);
  }
};

TEST_F(HostWithSeveralAddressesTest, ReachesTheAddressThatAnswersWhenTheFirstRefuses) {
  ScriptedServer server([](Peer&) {}, ScriptedServer::Loopback::kIpv4Only);
  std::string peer;
  EXPECT_THAT(Connect(server.port(), &peer), ElementsAre(Result::kConnected));
  EXPECT_EQ(peer, "127.0.0.1:" + std::to_string(server.port()));
}

// The silent first address costs the delay before the next attempt starts beside it, not the
// seconds the kernel would wait for it: the bound below lies far from both.
TEST_F(HostWithSeveralAddressesTest, ReachesTheAddressThatAnswersWhenTheFirstNeverDoes) {
  ScriptedServer server([](Peer&) {}, ScriptedServer::Loopback::kIpv4Only);
  velmora_fakes::UnansweringPort unanswering(velmora_fakes::UnansweringPort::Family::kIpv6,
                                             server.port());
  ASSERT_TRUE(unanswering.ready()) << "no [::1] listener on the fake's port";
  const auto start = std::chrono::steady_clock::now();
  std::string peer;
  EXPECT_THAT(Connect(server.port(), &peer), ElementsAre(Result::kConnected));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(peer, "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(HostWithSeveralAddressesTest, WithAnAttemptTimeOutFailsOnceWhenNoAddressAnswers) {
  using Family = velmora_fakes::UnansweringPort::Family;
  // The two silent ports must share a number; one taken on ::1 is passed over.
  std::unique_ptr<velmora_fakes::UnansweringPort> ipv4;
  std::unique_ptr<velmora_fakes::UnansweringPort> ipv6;
  for (int tries = 0; tries < 20 && (ipv6 == nullptr || !ipv6->ready()); ++tries) {
    ipv4 = std::make_unique<velmora_fakes::UnansweringPort>(Family::kIpv4);
    ipv6 = std::make_unique<velmora_fakes::UnansweringPort>(Family::kIpv6, ipv4->port());
  }
  ASSERT_TRUE(ipv4->ready() && ipv6->ready());
  std::string peer;
  std::vector<Result> results = Connect(ipv4->port(), &peer, 300);
  harness_.run([] {});  // a late second outcome would have arrived by now
  harness_.run([&] { results = recorder_->results(); });
  EXPECT_THAT(results, ElementsAre(Result::kConnectFailed));
  EXPECT_EQ(peer, "");
}

TEST_F(HostWithSeveralAddressesTest, FailsOnceWhenEveryAddressRefuses) {
  const int port = velmora_fakes::closed_port();
  std::string peer;
  std::vector<Result> results = Connect(port, &peer);
  harness_.run([] {});  // a late second outcome would have arrived by now
  harness_.run([&] { results = recorder_->results(); });
  EXPECT_THAT(results, ElementsAre(Result::kConnectFailed));
  EXPECT_EQ(peer, "");

  velmora_fakes::LogCapture log;
  const http::HttpResponse response =
      harness_.fetch("http://localhost:" + std::to_string(port) + "/");
  EXPECT_EQ(response.Error(), "Connection failed");
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("HTTP request failed") != std::string::npos;
                          }),
            1);
}

TEST_F(HostWithSeveralAddressesTest, HttpsAndWssReachAHostWhoseFirstAddressRefuses) {
  ScriptedServer https(
      [](Peer& peer) {
        velmora_fakes::ReceivedRequest request;
        if (peer.read_request(&request)) peer.write(velmora_fakes::http_response(200, "here"));
      },
      test_support::TestPki::get().localhost(), 0, ScriptedServer::Loopback::kIpv4Only);
  const http::HttpResponse response = harness_.fetch(https.base_url() + "/");
  EXPECT_EQ(response.Error(), "");
  EXPECT_EQ(response.GetBodyAsString(), "here");

  ScriptedServer wss(&velmora_fakes::echo_websocket, test_support::TestPki::get().localhost(), 0,
                     ScriptedServer::Loopback::kIpv4Only);
  // The connection's events and its end, on the loop thread.
  std::promise<std::string> ended;
  std::shared_ptr<WebSocketConnection> connection;
  harness_.run([&] {
    connection = harness_.client()->CreateConnectionImpl(wss.base_url(true) + "/", false);
    connection->onOpen.Connect([&ended] { ended.set_value("open"); });
    connection->onFail.Connect([&ended] { ended.set_value("fail"); });
    harness_.client()->ConnectImpl(connection);
  });
  std::future<std::string> outcome = ended.get_future();
  EXPECT_EQ(velmora_fakes::arrives(outcome, 30s) ? outcome.get() : "nothing", "open");
  harness_.run([&] { connection.reset(); });
}

}  // namespace
}  // namespace discord
