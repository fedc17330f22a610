#include "websocket/rpc/rpc_connection.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora_rpc_fakes/fake_desktop_app.h"
#include "velmora_rpc_fakes/loop_runner.h"
#include "velmora_rpc_fakes/stranger_listener.h"
#include "velmora_rpc_fakes/temp_folder.h"
#include "websocket/json_utils.h"

namespace discord::rpc {
namespace {

using std::chrono::milliseconds;
using velmora_fakes::FakeDesktopApp;
using velmora_fakes::OnLoop;
using velmora_fakes::TempFolder;
using velmora_fakes::WaitOnLoop;

// Bounds only when a test gives up; generous, as sanitizer builds on a loaded machine are slow.
constexpr milliseconds kWait{60000};

// A connection on a loop, looking for sockets in a fresh folder, that records what its four
// handlers receive. Everything of the connection runs on the loop thread.
class RpcConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OnLoop(*loop_, [this] {
      connection_ = std::make_unique<Connection>(loop_, [this](const char* name) -> const char* {
        if (std::string(name) == "XDG_RUNTIME_DIR") {
          return folder_.Path().c_str();
        }
        if (std::string(name) == "DISCORD_INSTANCE_ID") {
          return instanceId_ ? instanceId_->c_str() : nullptr;
        }
        return nullptr;
      });
      connection_->connectHandler = [this](int32_t status) { connects_.push_back(status); };
      connection_->closeHandler = [this](int32_t code) { closes_.push_back(code); };
      connection_->writeHandler = [this](int32_t status) { writes_.push_back(status); };
      connection_->messageHandler = [this](const Json::Value& message) {
        messages_.push_back(message);
      };
    });
  }
  void TearDown() override {
    OnLoop(*loop_, [this] { connection_.reset(); });
  }

  std::string SocketAt(int index) const { return SocketPath(folder_.Path(), index); }
  void Connect(uint64_t clientId) {
    OnLoop(*loop_, [&] { connection_->Connect(clientId); });
  }
  bool WaitForConnects(size_t count) {
    return WaitOnLoop(*loop_, kWait, [&] { return connects_.size() >= count; });
  }
  bool WaitForMessages(size_t count) {
    return WaitOnLoop(*loop_, kWait, [&] { return messages_.size() >= count; });
  }
  bool WaitForCloses(size_t count) {
    return WaitOnLoop(*loop_, kWait, [&] { return closes_.size() >= count; });
  }
  template <typename T>
  std::vector<T> Read(const std::vector<T>& recorded) {
    return OnLoop(*loop_, [&] { return recorded; });
  }

  TempFolder folder_;
  std::optional<std::string> instanceId_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_ = velmora_fakes::MakeLoop();
  std::unique_ptr<Connection> connection_;
  std::vector<int32_t> connects_;
  std::vector<int32_t> closes_;
  std::vector<int32_t> writes_;
  std::vector<Json::Value> messages_;
};

TEST_F(RpcConnectionTest, WithoutAppTriesEveryIndexThenReportsOnce) {
  Connect(42);
  ASSERT_TRUE(WaitForConnects(1));
  // Give a stray second report the time to show up.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(Read(connects_), std::vector<int32_t>{UV_ENOENT});
  EXPECT_EQ(OnLoop(*loop_, [&] { return connection_->SocketIndex(); }), 9);
}

// The system cuts socket paths longer than its address field; a cut name could reach another
// socket, so such a folder is refused rather than tried.
TEST_F(RpcConnectionTest, AFolderTooLongForASocketAddressIsRefused) {
  const std::string longFolder = folder_.Path() + "/" + std::string(100, 'f');
  OnLoop(*loop_, [&] {
    connection_ = std::make_unique<Connection>(loop_, [&](const char* name) -> const char* {
      return std::string(name) == "XDG_RUNTIME_DIR" ? longFolder.c_str() : nullptr;
    });
    connection_->connectHandler = [this](int32_t status) { connects_.push_back(status); };
    connection_->Connect(1);
  });
  EXPECT_EQ(Read(connects_), std::vector<int32_t>{UV_ENAMETOOLONG});
}

TEST_F(RpcConnectionTest, IndexSearchStartsAtTheInstanceId) {
  const struct {
    std::optional<std::string> instanceId;
    int appIndex;
    int32_t status;      // reported to the connect handler
    int32_t finalIndex;  // where the search ended
  } cases[] = {
      {std::nullopt, 4, 0, 4},  // 0 to 3 missing, 4 answers
      {"3", 9, 0, 9},           // the last index still answers
      {"3", 2, UV_ENOENT, 9},   // below the first index: never tried
      {"12", 12, 0, 12},        // above 9: only that one
      {"12", 9, UV_ENOENT, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instanceId.value_or("unset") + " app at " + std::to_string(c.appIndex));
    FakeDesktopApp app(SocketAt(c.appIndex));
    OnLoop(*loop_, [&] {
      instanceId_ = c.instanceId;
      connects_.clear();
    });
    Connect(7);
    ASSERT_TRUE(WaitForConnects(1));
    EXPECT_EQ(Read(connects_), std::vector<int32_t>{c.status});
    EXPECT_EQ(OnLoop(*loop_, [&] { return connection_->SocketIndex(); }), c.finalIndex);
  }
}

TEST_F(RpcConnectionTest, HandshakeIsTheFirstFrameWithItsExactBytes) {
  FakeDesktopApp app(SocketAt(0));
  Connect(1234567890123456789u);
  ASSERT_TRUE(app.WaitForFrames(1, kWait));
  const std::string payload = "{\"client_id\":\"1234567890123456789\",\"v\":1}\n";
  EXPECT_EQ(app.ReceivedBytes(), FakeDesktopApp::Encode(0, payload));
  ASSERT_EQ(payload.size(), 42u);  // the closing line feed counts in the length
  EXPECT_EQ(app.ReceivedBytes().substr(4, 4), std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(Read(connects_), std::vector<int32_t>{0});
}

TEST_F(RpcConnectionTest, FramesGoOutOneAtATimeInQueueOrder) {
  FakeDesktopApp app(SocketAt(0));
  app.SetReadyUser(std::nullopt);
  app.SetCommandHandler([](const Json::Value&) { return std::nullopt; });
  Connect(1);
  ASSERT_TRUE(WaitForConnects(1));
  OnLoop(*loop_, [&] {
    for (int i = 0; i < 20; ++i) {
      Json::Value frame(Json::objectValue);
      frame["cmd"] = "C";
      frame["nonce"] = std::to_string(i);
      frame["args"]["blob"] = std::string(10000, 'x');
      connection_->SendRpcFrame(Opcode::Frame, frame);
    }
  });
  ASSERT_TRUE(app.WaitForFrames(21, kWait));
  const std::vector<velmora_fakes::ReceivedFrame> frames = app.Frames();
  EXPECT_EQ(frames[0].opcode, 0u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(frames[i + 1].opcode, 1u);
    EXPECT_EQ(frames[i + 1].json["nonce"].asString(), std::to_string(i));
  }
  EXPECT_TRUE(WaitOnLoop(*loop_, kWait, [&] { return writes_.size() == 21; }));
  EXPECT_EQ(Read(writes_), std::vector<int32_t>(21, 0));
  EXPECT_EQ(OnLoop(*loop_, [&] { return connection_->QueuedFrames(); }), 0u);
}

TEST_F(RpcConnectionTest, ReceivedFramesAreCutBackWhateverTheReads) {
  FakeDesktopApp app(SocketAt(0));
  app.SetReadyUser(std::nullopt);
  Connect(1);
  ASSERT_TRUE(app.WaitForFrames(1, kWait));
  // Two frames in one write, a broken one skipped between them, an unknown opcode dropped.
  app.SendBytes(FakeDesktopApp::Encode(1, R"({"n":1})") + FakeDesktopApp::Encode(1, "{broken") +
                FakeDesktopApp::Encode(7, R"({"n":99})") + FakeDesktopApp::Encode(1, R"({"n":2})"));
  ASSERT_TRUE(WaitForMessages(2));
  // A frame whose header and payload arrive in separate reads is delivered once, after both.
  const std::string split = FakeDesktopApp::Encode(1, R"({"n":3})");
  app.SendBytes(split.substr(0, 5));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(Read(messages_).size(), 2u);
  app.SendBytes(split.substr(5));
  ASSERT_TRUE(WaitForMessages(3));
  const std::vector<Json::Value> messages = Read(messages_);
  ASSERT_EQ(messages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i]["n"].asInt(), i + 1);
  }
}

TEST_F(RpcConnectionTest, EndOfStreamReportsTheLastCloseCode) {
  const struct {
    std::optional<std::string> closePayload;  // nothing: plain end of stream
    int32_t code;
  } cases[] = {
      {std::nullopt, 0},          {R"({"code":4000,"message":"bye"})", 4000},
      {R"({"code":-5})", UV_EOF}, {R"({"code":"4000"})", 0},  // not an integer: ignored
      {R"([4000])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.closePayload.value_or("no close frame"));
    FakeDesktopApp app(SocketAt(0));
    OnLoop(*loop_, [&] { closes_.clear(); });
    Connect(1);
    ASSERT_TRUE(app.WaitForFrames(1, kWait));
    if (c.closePayload) {
      app.SendFrame(2, *c.closePayload);
    }
    app.Hangup();
    ASSERT_TRUE(WaitForCloses(1));
    EXPECT_EQ(Read(closes_), std::vector<int32_t>{c.code});
  }
  // Close frames are never handed on as messages: only the app's READY events came through.
  for (const Json::Value& message : Read(messages_)) {
    EXPECT_EQ(message["evt"].asString(), "READY");
  }
}

TEST_F(RpcConnectionTest, WithoutMessageHandlerFramesAreConsumed) {
  FakeDesktopApp app(SocketAt(0));
  OnLoop(*loop_, [&] { connection_->messageHandler = nullptr; });
  Connect(1);
  ASSERT_TRUE(app.WaitForFrames(1, kWait));
  app.Dispatch("SOMETHING", Json::Value(Json::objectValue));
  app.CloseLink(4001);
  ASSERT_TRUE(WaitForCloses(1));
  EXPECT_EQ(Read(closes_), std::vector<int32_t>{4001});
}

// Connecting again while a connect is still in flight detaches the old request instead of
// starting it twice, and only the new attempt reports.
TEST_F(RpcConnectionTest, ConnectWhileAConnectIsPendingStartsAFreshAttempt) {
  FakeDesktopApp app(SocketAt(0));
  OnLoop(*loop_, [&] {
    connection_->Connect(1);
    connection_->Connect(2);
  });
  ASSERT_TRUE(WaitForConnects(1));
  ASSERT_TRUE(app.WaitForFrames(1, kWait));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(Read(connects_), std::vector<int32_t>{0});
  EXPECT_EQ(app.Frames().back().json["client_id"].asString(), "2");
}

// A plain listening socket at `path`, for peers the fake app cannot play.
int ListenAt(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 1) != 0) {
    return -1;
  }
  return listener;
}

// Accepts one client and waits until it has sent something; -1 after five seconds.
int AcceptWhenReadable(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, 5000) != 1) {
    return -1;
  }
  const int client = accept(listener, nullptr, nullptr);
  pollfd readable{client, POLLIN, 0};
  if (client < 0 || poll(&readable, 1, 5000) != 1) {
    return -1;
  }
  return client;
}

// A read error other than end of stream (here a reset: the app went away without reading what
// it was sent) ends the link the same way, instead of leaving a dead socket unnoticed.
TEST_F(RpcConnectionTest, AReadErrorEndsTheLinkLikeEndOfStream) {
  const int listener = ListenAt(SocketAt(0));
  ASSERT_GE(listener, 0);
  Connect(1);
  const int app = AcceptWhenReadable(listener);
  ASSERT_GE(app, 0);
  close(app);  // with the handshake unread: the connection's next read fails
  close(listener);
  ASSERT_TRUE(WaitForCloses(1));
  EXPECT_EQ(Read(closes_), std::vector<int32_t>{0});
}

// Writing just after the app went away (its end of stream not read yet) fails with EPIPE for
// the write handler; it never ends the process through SIGPIPE.
TEST_F(RpcConnectionTest, AWriteToAGoneAppFailsWithoutEndingTheProcess) {
  const int listener = ListenAt(SocketAt(0));
  ASSERT_GE(listener, 0);
  Connect(1);
  const int app = AcceptWhenReadable(listener);
  ASSERT_GE(app, 0);
  ASSERT_TRUE(WaitOnLoop(*loop_, kWait, [&] { return writes_.size() == 1; }));
  char handshake[64];
  ASSERT_GT(read(app, handshake, sizeof(handshake)), 0);
  OnLoop(*loop_, [&] {
    close(app);
    close(listener);
    // Still inside one loop task: the end of stream cannot have been read yet.
    connection_->SendRpcFrame(Opcode::Frame, Json::Value(Json::objectValue));
  });
  ASSERT_TRUE(WaitOnLoop(*loop_, kWait, [&] { return writes_.size() == 2; }));
  EXPECT_EQ(Read(writes_), (std::vector<int32_t>{0, UV_EPIPE}));
}

// A new attempt starts from a clean stream: bytes left of a half-received frame and frames not
// yet written on the old socket are dropped, so the handshake is again the first frame.
TEST_F(RpcConnectionTest, ANewAttemptDropsTheOldStreamsLeftovers) {
  auto app = std::make_unique<FakeDesktopApp>(SocketAt(0));
  app->SetReadyUser(std::nullopt);
  Connect(1);
  ASSERT_TRUE(app->WaitForFrames(1, kWait));
  app->SendBytes(FakeDesktopApp::Encode(1, R"({"n":1})").substr(0, 10));
  std::this_thread::sleep_for(milliseconds(30));
  app->Hangup();
  ASSERT_TRUE(WaitForCloses(1));
  OnLoop(*loop_, [&] {
    Json::Value stale(Json::objectValue);
    stale["stale"] = true;
    connection_->SendRpcFrame(Opcode::Frame, stale);  // the old socket is done: held
  });
  app.reset();  // first: the old app removes its socket file when it goes
  app = std::make_unique<FakeDesktopApp>(SocketAt(0));
  app->SetReadyUser(std::nullopt);
  Connect(1);
  ASSERT_TRUE(app->WaitForFrames(1, kWait));
  app->SendBytes(FakeDesktopApp::Encode(1, R"({"n":2})"));
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(Read(messages_).front()["n"].asInt(), 2);
  std::this_thread::sleep_for(milliseconds(30));
  ASSERT_EQ(app->Frames().size(), 1u);
  EXPECT_EQ(app->Frames()[0].opcode, 0u);
}

// On a shared socket folder a socket of another user is never spoken to: the search goes on
// past it, and as the last index it is reported as refused.
TEST_F(RpcConnectionTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to listen as another user";
  }
  FakeDesktopApp ours(SocketAt(1));
  const pid_t stranger = velmora_fakes::ListenAsAnotherUser({SocketAt(0), SocketAt(9)});
  ASSERT_GT(stranger, 0);
  Connect(1);
  const bool skipped = WaitForConnects(1) && ours.WaitForFrames(1, kWait);
  OnLoop(*loop_, [&] { instanceId_ = "9"; });
  Connect(1);
  const bool refused = WaitForConnects(2);
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
  ASSERT_TRUE(skipped);
  ASSERT_TRUE(refused);
  EXPECT_EQ(Read(connects_), (std::vector<int32_t>{0, UV_EACCES}));
  EXPECT_EQ(ours.Frames().size(), 1u);
}

}  // namespace
}  // namespace discord::rpc
