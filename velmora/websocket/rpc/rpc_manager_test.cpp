#include "websocket/rpc/rpc_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "discord_fake/manual_clock.h"
#include "velmora_rpc_fakes/fake_desktop_app.h"
#include "velmora_rpc_fakes/loop_runner.h"
#include "velmora_rpc_fakes/temp_folder.h"

namespace discord::rpc {
namespace {

using std::chrono::milliseconds;
using velmora_fakes::FakeDesktopApp;
using velmora_fakes::OnLoop;
using velmora_fakes::TempFolder;
using velmora_fakes::WaitOnLoop;

// Bounds only when a test gives up; generous, as sanitizer builds on a loaded machine are slow.
constexpr milliseconds kWait{60000};

Json::Value Args(int n) {
  Json::Value args(Json::objectValue);
  args["n"] = n;
  return args;
}

// A manager on a loop that finds the fake app's socket in a fresh folder. Responses handed to
// callbacks are recorded in `responses_` (loop thread).
class RpcManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeManager(ManagerOptions{}); }
  void TearDown() override {
    OnLoop(*loop_, [this] { manager_.reset(); });
  }

  void MakeManager(ManagerOptions options) {
    options.environment = [this](const char* name) -> const char* {
      return std::string(name) == "XDG_RUNTIME_DIR" ? folder_.Path().c_str() : nullptr;
    };
    OnLoop(*loop_, [&] { manager_ = Manager::Create(loop_, options); });
  }
  std::string SocketAt(int index) const { return SocketPath(folder_.Path(), index); }
  void SetClientId(uint64_t id) {
    OnLoop(*loop_, [&] { manager_->SetClientId(id); });
  }
  Manager::Status Status() {
    return OnLoop(*loop_, [&] { return manager_->GetStatus(); });
  }
  bool WaitForStatus(Manager::Status status) {
    return WaitOnLoop(*loop_, kWait, [&] { return manager_->GetStatus() == status; });
  }
  Manager::ResponseCallback Recorder() {
    return [this](Response response) { responses_.push_back(std::move(response)); };
  }
  bool WaitForResponses(size_t count) {
    return WaitOnLoop(*loop_, kWait, [&] { return responses_.size() >= count; });
  }
  std::vector<Response> Responses() {
    return OnLoop(*loop_, [&] { return responses_; });
  }

  TempFolder folder_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_ = velmora_fakes::MakeLoop();
  std::shared_ptr<Manager> manager_;
  std::vector<Response> responses_;
};

TEST_F(RpcManagerTest, FramesAreHeldUntilReadyThenSentInOrderWithNonces) {
  FakeDesktopApp app(SocketAt(0));
  app.SetReadyUser(std::nullopt);
  SetClientId(77);
  for (int n = 0; n < 3; ++n) {
    manager_->Request("CMD", Args(n), std::nullopt, nullptr);  // from this thread: posted
  }
  ASSERT_TRUE(app.WaitForFrames(1, kWait));
  ASSERT_TRUE(WaitForStatus(Manager::Status::Connecting));
  std::this_thread::sleep_for(milliseconds(30));
  ASSERT_EQ(app.Frames().size(), 1u);  // the handshake alone
  // At READY the ready callback runs before the work that waited for READY.
  std::vector<std::string> order;
  manager_->SetReadyCallback([&] { order.push_back("ready callback"); });
  manager_->PerformAfterReady([&](const Response&) { order.push_back("after ready"); });

  Json::Value ready(Json::objectValue);
  ready["v"] = 1;
  ready["user"] = FakeDesktopApp::MakeUser(4242, "me");
  app.Dispatch("READY", ready);
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  manager_->Request("LATER", Args(3), std::nullopt, nullptr);
  ASSERT_TRUE(app.WaitForFrames(5, kWait));
  const std::vector<velmora_fakes::ReceivedFrame> frames = app.Frames();
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(frames[n + 1].opcode, 1u);
    EXPECT_EQ(frames[n + 1].json["nonce"].asString(), std::to_string(n));
    EXPECT_EQ(frames[n + 1].json["args"]["n"].asInt(), n);
  }
  // Members in key order, nonce as text, "evt" only when given, one closing line feed.
  EXPECT_EQ(frames[1].payload, "{\"args\":{\"n\":0},\"cmd\":\"CMD\",\"nonce\":\"0\"}\n");
  EXPECT_EQ(OnLoop(*loop_, [&] { return order; }),
            (std::vector<std::string>{"ready callback", "after ready"}));
  EXPECT_EQ(OnLoop(*loop_, [&] { return manager_->ConnectedUserId(); }), 4242u);
  EXPECT_EQ(OnLoop(*loop_, [&] { return manager_->ConnectedUser()->username; }), "me");
}

TEST_F(RpcManagerTest, RepliesReachTheirRequestOnceByNonce) {
  FakeDesktopApp app(SocketAt(0));
  app.SetCommandHandler([](const Json::Value& command) -> std::optional<Json::Value> {
    if (command["cmd"] == "FAIL") {
      return FakeDesktopApp::ErrorReplyTo(command, 4005, "Not allowed");
    }
    Json::Value data(Json::objectValue);
    data["echo"] = command["args"]["n"];
    return FakeDesktopApp::ReplyTo(command, data);
  });
  SetClientId(77);
  manager_->Request("OK", Args(1), std::nullopt, Recorder());
  manager_->Request("FAIL", Args(2), std::nullopt, Recorder());
  ASSERT_TRUE(WaitForResponses(2));
  std::vector<Response> responses = Responses();
  EXPECT_TRUE(responses[0].successful);
  EXPECT_EQ(responses[0].data["echo"].asInt(), 1);
  EXPECT_FALSE(responses[1].successful);
  EXPECT_EQ(responses[1].evt, "ERROR");
  EXPECT_EQ(responses[1].errorCode, 4005);
  EXPECT_EQ(responses[1].errorMessage, "Not allowed");
  const ClientResult result = ClientResultFromRPCResponse(responses[1]);
  EXPECT_EQ(result.type, ErrorType::RpcError);
  EXPECT_EQ(result.error, "Not allowed");
  EXPECT_EQ(result.errorCode, 4005);
  EXPECT_FALSE(result.successful);

  // The same reply again finds no handler: dropped.
  app.SendMessage(
      FakeDesktopApp::ReplyTo(app.Commands("OK").front().json, Json::Value(Json::objectValue)));
  manager_->Request("OK", Args(3), std::nullopt, Recorder());
  ASSERT_TRUE(WaitForResponses(3));
  std::this_thread::sleep_for(milliseconds(30));
  responses = Responses();
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[2].data["echo"].asInt(), 3);
}

TEST_F(RpcManagerTest, EventsReachEverySubscriberUntilUnsubscribed) {
  FakeDesktopApp app(SocketAt(0));
  SetClientId(77);
  std::vector<std::string> calls;
  manager_->Subscribe("ACTIVITY_JOIN",
                      [&](Response r) { calls.push_back("a" + r.data["k"].asString()); });
  manager_->Subscribe("ACTIVITY_JOIN",
                      [&](Response r) { calls.push_back("b" + r.data["k"].asString()); });
  ASSERT_TRUE(app.WaitForCommands("SUBSCRIBE", 2, kWait));
  EXPECT_EQ(app.Commands("SUBSCRIBE")[0].payload,
            "{\"cmd\":\"SUBSCRIBE\",\"evt\":\"ACTIVITY_JOIN\",\"nonce\":\"0\"}\n");
  for (const char* k : {"1", "2"}) {
    Json::Value data(Json::objectValue);
    data["k"] = k;
    app.Dispatch("ACTIVITY_JOIN", data);
  }
  ASSERT_TRUE(WaitOnLoop(*loop_, kWait, [&] { return calls.size() >= 4; }));
  EXPECT_EQ(OnLoop(*loop_, [&] { return calls; }),
            (std::vector<std::string>{"a1", "b1", "a2", "b2"}));

  manager_->Unsubscribe("ACTIVITY_JOIN");
  ASSERT_TRUE(app.WaitForCommands("UNSUBSCRIBE", 1, kWait));
  EXPECT_EQ(app.Commands("UNSUBSCRIBE")[0].json["evt"].asString(), "ACTIVITY_JOIN");
  app.Dispatch("ACTIVITY_JOIN", Json::Value(Json::objectValue));
  // A request with an event name is filed under the event: it hears the dispatches, not its
  // own reply.
  manager_->Request("WATCH", Args(0), std::string("WATCHED"), Recorder());
  ASSERT_TRUE(app.WaitForCommands("WATCH", 1, kWait));
  EXPECT_EQ(app.Commands("WATCH")[0].json["evt"].asString(), "WATCHED");
  Json::Value data(Json::objectValue);
  data["seen"] = true;
  app.Dispatch("WATCHED", data);
  ASSERT_TRUE(WaitForResponses(1));
  std::this_thread::sleep_for(milliseconds(30));
  EXPECT_EQ(OnLoop(*loop_, [&] { return calls.size(); }), 4u);
  ASSERT_EQ(Responses().size(), 1u);
  EXPECT_TRUE(Responses()[0].data["seen"].asBool());
}

TEST_F(RpcManagerTest, AfterReadyWorkGetsReadyOrTheResetReason) {
  // Disconnected: at once.
  manager_->PerformAfterReady(Recorder());
  ASSERT_TRUE(WaitForResponses(1));
  // No app: the search fails and the waiting work hears why. The work is queued by the same loop
  // task that starts the search, so the search cannot fail before the work is waiting.
  OnLoop(*loop_, [&] {
    manager_->SetClientId(5);
    manager_->PerformAfterReady(Recorder());
  });
  ASSERT_TRUE(WaitForResponses(2));
  // A reconnect is scheduled: at once, as disconnected.
  manager_->PerformAfterReady(Recorder());
  ASSERT_TRUE(WaitForResponses(3));
  std::vector<Response> responses = Responses();
  const char* reasons[] = {"RPC manager is disconnected", "RPC failed to receive READY payload",
                           "RPC manager is disconnected"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(responses[i].successful);
    EXPECT_EQ(responses[i].evt, "READY");
    EXPECT_EQ(responses[i].errorMessage, reasons[i]);
    EXPECT_TRUE(responses[i].data.isNull());
    const ClientResult result = ClientResultFromRPCResponse(responses[i]);
    EXPECT_EQ(result.type, ErrorType::RpcError);
    EXPECT_EQ(result.error, "");
  }

  // Ready: the stored READY event, at once.
  FakeDesktopApp app(SocketAt(0));
  SetClientId(6);  // a new id connects at once
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  manager_->PerformAfterReady(Recorder());
  ASSERT_TRUE(WaitForResponses(4));
  const Response ready = Responses()[3];
  EXPECT_TRUE(ready.successful);
  EXPECT_EQ(ready.evt, "READY");
  EXPECT_EQ(ready.data["user"]["id"].asString(), "1111");
  EXPECT_TRUE(ClientResultFromRPCResponse(ready).successful);
}

TEST_F(RpcManagerTest, ClosingTheLinkDropsRepliesAndReconnects) {
  OnLoop(*loop_, [&] { manager_.reset(); });
  MakeManager(ManagerOptions{milliseconds(100), milliseconds(1000)});
  FakeDesktopApp app(SocketAt(0));
  app.SetCommandHandler([](const Json::Value&) { return std::nullopt; });
  SetClientId(77);
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  manager_->Request("SLOW", Args(0), std::nullopt, Recorder());
  ASSERT_TRUE(app.WaitForCommands("SLOW", 1, kWait));
  const Json::Value slow = app.Commands("SLOW").front().json;
  app.CloseLink(4000);
  ASSERT_TRUE(WaitOnLoop(*loop_, kWait, [&] { return manager_->ReconnectScheduled(); }));
  EXPECT_EQ(Status(), Manager::Status::Disconnected);
  EXPECT_EQ(OnLoop(*loop_, [&] { return manager_->ConnectedUserId(); }), 0u);
  // The scheduled reconnect finds the app again; the late reply finds nobody waiting.
  ASSERT_TRUE(app.WaitForConnections(2, kWait));
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  app.SendMessage(FakeDesktopApp::ReplyTo(slow, Json::Value(Json::objectValue)));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(Responses().empty());
}

TEST_F(RpcManagerTest, SetClientIdConnectsOnlyWhenItShould) {
  FakeDesktopApp app(SocketAt(0));
  app.SetReadyUser(std::nullopt);  // stays connecting
  manager_->PerformAfterReady(Recorder());
  SetClientId(0);
  EXPECT_EQ(Status(), Manager::Status::Disconnected);
  SetClientId(8);
  ASSERT_TRUE(app.WaitForConnections(1, kWait));
  SetClientId(8);  // the stored id while connecting: nothing
  SetClientId(0);
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(app.Connections(), 1u);
  EXPECT_EQ(Status(), Manager::Status::Connecting);

  manager_->PerformAfterReady(Recorder());
  ASSERT_TRUE(WaitOnLoop(*loop_, kWait, [&] { return responses_.size() >= 1; }));
  // Give the posted work the time to be filed, then switch ids: the waiting work hears why.
  std::this_thread::sleep_for(milliseconds(20));
  SetClientId(9);
  ASSERT_TRUE(WaitForResponses(2));
  EXPECT_EQ(Responses()[1].errorMessage, "RPC manager connecting with new client ID Status:1");
  ASSERT_TRUE(app.WaitForConnections(2, kWait));
  ASSERT_TRUE(app.WaitForFrames(2, kWait));
  EXPECT_EQ(app.Frames().back().json["client_id"].asString(), "9");
}

// A new client id, or connecting again after Disconnect, while the socket connect is still in
// flight starts a fresh attempt rather than tripping over the pending one.
TEST_F(RpcManagerTest, NewAttemptsWhileAConnectIsPending) {
  FakeDesktopApp app(SocketAt(0));
  OnLoop(*loop_, [&] {
    manager_->SetClientId(1);
    manager_->SetClientId(2);
    manager_->Disconnect();
    manager_->SetClientId(2);
  });
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  ASSERT_TRUE(app.WaitForFrames(1, kWait));
  std::this_thread::sleep_for(milliseconds(30));
  ASSERT_EQ(app.Frames().size(), 1u);
  EXPECT_EQ(app.Frames()[0].json["client_id"].asString(), "2");
}

TEST_F(RpcManagerTest, DisconnectSchedulesNothing) {
  FakeDesktopApp app(SocketAt(0));
  app.SetCommandHandler([](const Json::Value&) { return std::nullopt; });
  SetClientId(3);
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  manager_->Request("SLOW", Args(0), std::nullopt, Recorder());
  ASSERT_TRUE(app.WaitForCommands("SLOW", 1, kWait));
  OnLoop(*loop_, [&] { manager_->Disconnect(); });
  EXPECT_FALSE(OnLoop(*loop_, [&] { return manager_->ReconnectScheduled(); }));
  EXPECT_EQ(Status(), Manager::Status::Disconnected);
  app.SendMessage(FakeDesktopApp::ReplyTo(app.Commands("SLOW").front().json, Json::Value()));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(Responses().empty());
  // The stored id connects again from here.
  SetClientId(3);
  ASSERT_TRUE(app.WaitForConnections(2, kWait));
  EXPECT_TRUE(WaitForStatus(Manager::Status::Ready));
}

// The app hangs up before the loop has even seen the connect complete: the link that replaces
// it becomes ready once, not once for each link before it.
TEST_F(RpcManagerTest, ALinkLostRightAfterItsConnectLeavesNothingForTheNextOne) {
  OnLoop(*loop_, [&] { manager_.reset(); });
  MakeManager(ManagerOptions{milliseconds(20), milliseconds(100)});
  FakeDesktopApp app(SocketAt(0));
  int readies = 0;
  manager_->SetReadyCallback([&] { ++readies; });
  OnLoop(*loop_, [&] {
    manager_->SetClientId(5);
    ASSERT_TRUE(app.WaitForConnections(1, kWait));
    app.Hangup();
  });
  ASSERT_TRUE(app.WaitForConnections(2, kWait));
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(OnLoop(*loop_, [&] { return readies; }), 1);
}

// The reconnect waits run on a clock of the test's own: each wait is seen whole, however busy the
// machine.
TEST_F(RpcManagerTest, ReconnectDelaysDoubleUpToTheMaximumAndReadyResetsThem) {
  const auto clock = std::make_shared<discord_fake::ManualClock>();
  OnLoop(*loop_, [&] { manager_.reset(); });
  ManagerOptions options{milliseconds(40), milliseconds(300)};
  options.clock = clock;
  MakeManager(options);
  // Lets the next scheduled reconnect's wait pass on the clock and answers its length: negative
  // when the manager connected before all of it had passed or not at its end, 0 when no
  // reconnect was scheduled.
  const auto passWait = [&]() -> int64_t {
    if (!WaitOnLoop(*loop_, kWait, [&] { return manager_->ReconnectScheduled(); })) {
      return 0;
    }
    return OnLoop(*loop_, [&] {
      const int64_t delay = manager_->CurrentDelay().count();
      clock->advance(static_cast<uint64_t>(delay) - 1);
      const bool waiting = manager_->ReconnectScheduled();
      clock->advance(1);
      // A connect reports even its failure from a later loop pass.
      const bool connecting = manager_->GetStatus() == Manager::Status::Connecting;
      return waiting && connecting ? delay : -delay;
    });
  };

  // No app: every attempt fails, and each failure doubles the wait up to the maximum.
  SetClientId(4);
  std::vector<int64_t> delays;
  for (int n = 0; n < 4; ++n) {
    delays.push_back(passWait());
  }
  EXPECT_EQ(delays, (std::vector<int64_t>{80, 160, 300, 300}));

  // The app appears: the next reconnect finds it, READY brings the delay back to the start.
  FakeDesktopApp app(SocketAt(0));
  EXPECT_EQ(passWait(), 300);
  ASSERT_TRUE(WaitForStatus(Manager::Status::Ready));
  EXPECT_EQ(OnLoop(*loop_, [&] { return manager_->CurrentDelay().count(); }), 40);

  // Without READY, closes keep doubling.
  app.SetReadyUser(std::nullopt);
  delays.clear();
  for (size_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(app.WaitForConnections(n, kWait));
    app.Hangup();
    delays.push_back(passWait());
  }
  EXPECT_EQ(delays, (std::vector<int64_t>{80, 160, 300}));
  EXPECT_TRUE(app.WaitForConnections(4, kWait));
}

}  // namespace
}  // namespace discord::rpc
