/*
 * Drives a client through its connection states and checks the reports it makes, first against
 * scripted servers that fail, stall or hold the gateway lookup, then against the fake Discord
 * service with a full session. The client reports from its own loop thread, so tests collect the
 * reports under a lock, wait for a total count and compare the whole sequence. Draining the loop
 * and then waiting briefly for one report too many shows that nothing else follows. What a
 * callback writes to must outlive the client, which decides the order of the declarations.
 */
#include "websocket/client.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "discord_fake/discord_fake.h"
#include "discord_fake/ready_payloads.h"
#include "velmora_fakes/log_capture.h"
#include "velmora_fakes/scripted_server.h"

namespace discord {
namespace {

using namespace std::chrono_literals;
using Status = Client::Status;
using Error = Client::Error;

// The defaulted comparison lets whole vectors of reports be checked at once.
struct Report {
  Status status;
  Error error;
  // Zero in the ordinary reports; for UnexpectedClose it holds the close code, such as 4004.
  int32_t detail;
  bool operator==(const Report&) const = default;
};

// GoogleTest uses this when a comparison fails, so a report reads "Connecting/None/0".
std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << Client::StatusToString(r.status) << "/" << Client::ErrorToString(r.error) << "/"
             << r.detail;
}

// The status reports of one client, as its status callback heard them. Made before the client
// and so destroyed after it: the client's loop thread may report until the client is gone.
class Reports {
 public:
  // Attach before Connect, or the first Connecting may be missed. The callback keeps a pointer to
  // this object.
  void Attach(Client& client) {
    client.SetStatusChangedCallback([this](Status s, Error e, int32_t d) {
      std::lock_guard lock(mutex_);
      reports_.push_back({s, e, d});
      changed_.notify_all();
    });
  }
  // Waits (bounded) until `count` reports arrived and answers them all.
  std::vector<Report> WaitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
    // A copy of all reports so far. When the limit runs out it is shorter than asked, which is how
    // tests show that no further report came.
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

// Waits for everything the client's loop had queued before this call.
void Drain(Client& client) {
  // One round waits for the tasks queued ahead of it; the further rounds give a turn to work that
  // those tasks queued in their turn.
  for (int round = 0; round < 3; ++round) {
    std::promise<void> ran;
    client.WeakPerformAsync([&ran] { ran.set_value(); });
    ran.get_future().wait_for(5s);
  }
}

TEST(ClientTest, ConstructedClientIsIdleOnItsNamedLoop) {
  Client client;
  EXPECT_EQ(client.GetStatus(), Status::Disconnected);
  EXPECT_FALSE(client.IsReady());
  EXPECT_EQ(client.GetApplicationId(), 0u);
  EXPECT_EQ(client.GetGameWindowPid(), getpid());
  EXPECT_EQ(client.ApiBase(), "https://discord.com/api/v9");
  EXPECT_EQ(client.WebBase(), "https://discord.com");

  std::promise<std::string> name;
  client.WeakPerformAsync([&name] {
    // Linux limits a thread name to 16 bytes with the closing zero; "WebSocketClient" has 15
    // characters and just fits.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name.set_value(buffer);
  });
  auto future = name.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get(), "WebSocketClient");

  client.SetApplicationId(1234);
  EXPECT_EQ(client.GetApplicationId(), 1234u);

  // An empty address stands for the default, so tests that pass "" for the web base get the public
  // one.
  Client emptyAddresses("", "");
  EXPECT_EQ(emptyAddresses.ApiBase(), client.ApiBase());
  EXPECT_EQ(emptyAddresses.WebBase(), client.WebBase());
  Client options(ClientCreateOptions{"http://web.test", "http://api.test/api/v9", 0, false, {}});
  EXPECT_EQ(options.ApiBase(), "http://api.test/api/v9");
}

TEST(ClientTest, WordsOfTheEnumerationsAndVersion) {
  EXPECT_EQ(Client::StatusToString(Status::HttpWait), "HttpWait");
  // A value outside the enumeration is answered with its number and not with an empty word.
  EXPECT_EQ(Client::StatusToString(static_cast<Status>(9)), "Unknown: 9");
  EXPECT_EQ(Client::ErrorToString(Error::ConnectionCanceled), "ConnectionCanceled");
  EXPECT_EQ(Client::ErrorToString(static_cast<Error>(7)), "Unknown: 7");
  EXPECT_EQ(Client::ThreadToString(Client::Thread::Network), "Network");
  EXPECT_EQ(Client::ThreadToString(static_cast<Client::Thread>(3)), "Unknown: 3");
  EXPECT_EQ(Client::GetVersionMajor(), 1);
  EXPECT_EQ(Client::GetVersionMinor(), 9);
  EXPECT_EQ(Client::GetVersionPatch(), 17380);
  EXPECT_EQ(Client::GetVersionHash().size(), 40u);
}

TEST(ClientTest, FailedGatewayLookupEndsInConnectionFailed) {
  // An answered lookup must fail on its answer alone: its time-out is far beyond the test's wait
  // for the reports. Only the unanswered one ends by its (short) time-out.
  const struct {
    const char* name;
    std::string reply;  // empty: no answer until the request times out
    bool errorLine;
    int32_t timeout;
  } cases[] = {
      {"no url",
       velmora_fakes::http_response(200, R"({"other":1})", "Content-Type: application/json\r\n"),
       false, 600000},
      {"server error",
       velmora_fakes::http_response(500, R"({"url":"wss://x"})",
                                    "Content-Type: application/json\r\n"),
       false, 600000},
      {"redirect",
       velmora_fakes::http_response(302, R"({"url":"wss://x"})",
                                    "Content-Type: application/json\r\nLocation: /elsewhere\r\n"),
       false, 600000},
      {"no answer", "", true, 300},
  };
  // Server, log and client are new for each case, so no report or log line carries over to the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    velmora_fakes::ScriptedServer server([&c, finished](velmora_fakes::Peer& peer) {
      velmora_fakes::ReceivedRequest request;
      // A connection that closes without a request needs no answer.
      if (!peer.read_request(&request)) {
        return;
      }
      if (c.reply.empty()) {
        // Holds the connection open in silence until the case is over, so the client's own
        // time-out must end the request.
        finished.wait_for(5s);
      } else {
        peer.write(c.reply);
      }
    });
    velmora_fakes::LogCapture log;
    Reports reports;
    Client client(server.base_url() + "/api/v9", "");
    client.SetHttpRequestTimeout(c.timeout);
    reports.Attach(client);
    client.Connect();
    // The redirect's body holds a usable url and must still fail: the lookup accepts neither its
    // body nor its Location.
    EXPECT_EQ(reports.WaitFor(2),
              (std::vector<Report>{{Status::Connecting, Error::None, 0},
                                   {Status::Disconnected, Error::ConnectionFailed, 0}}));
    Drain(client);  // the error line follows the report
    bool sawErrorLine = false;
    for (const std::string& line : log.lines()) {
      sawErrorLine |=
          line.find("Failed to get gateway endpoint, status: 0, error: ") != std::string::npos;
    }
    // The line with status 0 belongs to a request that got no answer; a reply with a bad status or
    // body must not write it.
    EXPECT_EQ(sawErrorLine, c.errorLine);
    // Frees the silent handler before the server's destructor runs at the end of the round.
    done.set_value();
  }
}

// A lookup that the fake service holds until the test lets it answer.
class HeldLookup {
 public:
  // The handler runs on the server's thread and uses release_, so server_ is declared last: the
  // future exists before the server starts and outlasts it.
  HeldLookup()
      : server_([this](velmora_fakes::Peer& peer) {
          velmora_fakes::ReceivedRequest request;
          if (!peer.read_request(&request)) {
            return;
          }
          server_.note(request.request_line());
          if (release_.wait_for(10s) == std::future_status::ready) {
            // The late answer is a failure on purpose. A client that still listened would report
            // ConnectionFailed, which the tests would see.
            peer.write(velmora_fakes::http_response(500, "held", ""));
          }
        }) {}
  // Lets go of a handler that is still waiting before server_ is destroyed.
  ~HeldLookup() { Release(); }
  std::string ApiBase() const { return server_.base_url() + "/api/v9"; }
  void Release() {
    // A promise can be fulfilled once and throws the second time; the flag lets a test call this
    // and the destructor call it again.
    if (!released_) {
      released_ = true;
      releaser_.set_value();
    }
  }
  velmora_fakes::ScriptedServer& server() { return server_; }

 private:
  std::promise<void> releaser_;
  std::shared_future<void> release_ = releaser_.get_future().share();
  bool released_ = false;
  velmora_fakes::ScriptedServer server_;
};

TEST(ClientTest, ConnectIsRefusedUnlessDisconnected) {
  HeldLookup lookup;
  Reports reports;
  Client client(lookup.ApiBase(), "");
  reports.Attach(client);
  client.Connect();
  client.Connect();  // skipped: already Connecting
  EXPECT_EQ(reports.WaitFor(1), (std::vector<Report>{{Status::Connecting, Error::None, 0}}));
  Drain(client);
  // A second Connecting would show up here; the lookup is held, so no other report can be due.
  EXPECT_EQ(reports.WaitFor(2, 200ms).size(), 1u);
  EXPECT_EQ(client.GetStatus(), Status::Connecting);
}

TEST(ClientTest, DisconnectWithoutGatewayEndsDisconnectedOnce) {
  HeldLookup lookup;
  Reports reports;
  Client client(lookup.ApiBase(), "");
  reports.Attach(client);
  client.Disconnect();  // already Disconnected: nothing at all
  client.Connect();
  client.Disconnect();
  client.Disconnect();  // already Disconnecting: nothing
  const std::vector<Report> expected = {{Status::Connecting, Error::None, 0},
                                        {Status::Disconnecting, Error::None, 0},
                                        {Status::Disconnected, Error::None, 0}};
  // Three reports, not more: the first and the last Disconnect find nothing to do and must stay
  // silent.
  EXPECT_EQ(reports.WaitFor(3), expected);
  // The withdrawn lookup's reply changes nothing.
  lookup.Release();
  // Draining gives the loop a chance to handle the late reply before the last check.
  Drain(client);
  EXPECT_EQ(reports.WaitFor(4, 300ms), expected);
  EXPECT_EQ(client.GetStatus(), Status::Disconnected);
}

TEST(ClientTest, ConnectWhileDisconnectingConnectsOnceDisconnected) {
  HeldLookup lookup;
  Reports reports;
  Client client(lookup.ApiBase(), "");
  reports.Attach(client);
  client.Connect();
  client.Disconnect();
  client.Connect();  // delayed
  client.Connect();  // delayed again: replaces the first, still one new connect
  // The delayed connect starts after Disconnected has been reported, so the order has no second
  // Connecting in between.
  EXPECT_EQ(reports.WaitFor(4), (std::vector<Report>{{Status::Connecting, Error::None, 0},
                                                     {Status::Disconnecting, Error::None, 0},
                                                     {Status::Disconnected, Error::None, 0},
                                                     {Status::Connecting, Error::None, 0}}));
  Drain(client);
  // Had both delayed calls been kept, a fifth report could follow.
  EXPECT_EQ(reports.WaitFor(5, 300ms).size(), 4u);
  EXPECT_EQ(client.GetStatus(), Status::Connecting);
}

TEST(ClientTest, DestroyedClientReportsNothingMore) {
  HeldLookup lookup;
  // Shared with the callback, so the counter is valid for as long as either of them holds it.
  auto reportsSeen = std::make_shared<std::atomic<int>>(0);
  {
    Client client(lookup.ApiBase(), "");
    client.SetStatusChangedCallback(
        [reportsSeen](Status, Error, int32_t) { reportsSeen->fetch_add(1); });
    client.Connect();
    Drain(client);
    // The one report is Connecting. It must be in before the client goes, or the last check would
    // prove nothing.
    ASSERT_EQ(reportsSeen->load(), 1);
  }  // destroyed with its lookup still out
  lookup.Release();
  EXPECT_EQ(reportsSeen->load(), 1);
}

// A client of the fake Discord service, with its status reports and user events.
class ConnectedClientTest : public ::testing::Test {
 protected:
  ConnectedClientTest() : client_(fake_.api_base(), "") {
    reports_.Attach(client_);
    // User and relationship events are written down as short lines such as "user 5" or "deleted 5
    // discord", so that their order across the callbacks can be compared.
    client_.SetUserUpdatedCallback([this](uint64_t id) { Note("user " + std::to_string(id)); });
    client_.SetRelationshipGroupsUpdatedCallback(
        [this](uint64_t id) { Note("groups " + std::to_string(id)); });
    client_.SetRelationshipCreatedCallback([this](uint64_t id, bool discord) {
      Note("created " + std::to_string(id) + (discord ? " discord" : " game"));
    });
    client_.SetRelationshipDeletedCallback([this](uint64_t id, bool discord) {
      Note("deleted " + std::to_string(id) + (discord ? " discord" : " game"));
    });
  }

  void Note(std::string line) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(line));
  }
  // Answers the events since the last call and empties the list. The drain must come before the
  // lock: Note takes the same mutex on the loop thread, and holding it here would keep the loop
  // from finishing.
  std::vector<std::string> Events() {
    Drain(client_);
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

  // Connects and waits for Ready.
  void ConnectToReady() {
    client_.Connect();
    ASSERT_EQ(reports_.WaitFor(3), (std::vector<Report>{{Status::Connecting, Error::None, 0},
                                                        {Status::Connected, Error::None, 0},
                                                        {Status::Ready, Error::None, 0}}));
    // Throws away the events that READY itself caused, so that a test sees those of its own
    // making.
    Events();
  }

  test_support::ScopedTrust trust_;
  discord_fake::DiscordFake fake_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  Reports reports_;
  // Last: destroyed first, while what its callbacks use still exists.
  Client client_;
};

TEST_F(ConnectedClientTest, ReadyClientReadsItsUserAndFriendsAndDisconnects) {
  // Before a connect the getters answer with nothing instead of failing.
  EXPECT_FALSE(client_.GetCurrentUserV2());
  EXPECT_TRUE(client_.GetRelationships().empty());
  EXPECT_FALSE(client_.GetChannelHandle(1));
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  ASSERT_TRUE(fake_.wait_for_request("GET", "/gateway"));
  // The id was not set by the test; it comes from READY.
  EXPECT_EQ(client_.GetApplicationId(), discord_fake::ReadyContent{}.application_id);
  const std::optional<UserHandle> user = client_.GetCurrentUserV2();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->Id(), 1000u);
  EXPECT_EQ(user->Username(), "fake-user");
  const std::vector<RelationshipHandle> friends = client_.GetRelationships();
  EXPECT_EQ(friends.size(), 3u);
  EXPECT_FALSE(client_.GetChannelHandle(1));
  const std::optional<ChannelHandle> channel = client_.GetChannelHandle(1100000000000000000);
  ASSERT_TRUE(channel);
  // Type 1 is a direct message channel in Discord's API.
  EXPECT_EQ(channel->Type(), 1);

  client_.Disconnect();
  EXPECT_EQ(reports_.WaitFor(5)[3], (Report{Status::Disconnecting, Error::None, 0}));
  EXPECT_EQ(reports_.WaitFor(5)[4], (Report{Status::Disconnected, Error::None, 0}));
  EXPECT_FALSE(client_.IsReady());
  // The user goes with the Ready status, while the relationships below stay.
  EXPECT_FALSE(client_.GetCurrentUserV2());
  EXPECT_EQ(client_.GetRelationships().size(), 3u);  // the last connection's, still readable
}

TEST_F(ConnectedClientTest, FriendEventsReachTheCallbacksInOrder) {
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  const uint64_t friendId = discord_fake::friend_id(0);
  Json::Value presence(Json::objectValue);
  presence["user"]["id"] = std::to_string(friendId);
  presence["status"] = "dnd";
  presence["activities"] = Json::Value(Json::arrayValue);
  ASSERT_TRUE(fake_.act(
      [&](discord_fake::GatewayConnection& c) { c.dispatch("PRESENCE_UPDATE", presence); }));
  Json::Value removed(Json::objectValue);
  removed["id"] = std::to_string(friendId);
  removed["type"] = 1;
  ASSERT_TRUE(fake_.act(
      [&](discord_fake::GatewayConnection& c) { c.dispatch("RELATIONSHIP_REMOVE", removed); }));
  const std::string id = std::to_string(friendId);
  std::vector<std::string> events;
  // Events may arrive over several rounds, so they are gathered until there are four. A hundred
  // rounds with a 20 ms pause give them at least 2 s.
  for (int i = 0; i < 100 && events.size() < 4; ++i) {  // bounded: the events come in order
    auto more = Events();
    events.insert(events.end(), more.begin(), more.end());
    std::this_thread::sleep_for(20ms);
  }
  // Each change brings two events: its own, then one for the groups, since both the presence and
  // the removal alter the grouping.
  EXPECT_EQ(events, (std::vector<std::string>{"user " + id, "groups " + id,
                                              "deleted " + id + " discord", "groups " + id}));
}

TEST_F(ConnectedClientTest, SessionEndingCloseCodesBecomeTheirErrors) {
  const struct {
    uint16_t code;
    Report report;
  } cases[] = {
      {4016, {Status::Disconnected, Error::ConnectionCanceled, 0}},
      {4004, {Status::Disconnected, Error::UnexpectedClose, 4004}},
      {4003, {Status::Disconnected, Error::UnexpectedClose, 4003}},
  };
  // A round makes four reports: three up to Ready and one for the close. The rounds thus begin at
  // 0, 4 and 8, and the next Connect works because the client is Disconnected again.
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    client_.Connect();
    const size_t ready = seen + 3;
    ASSERT_EQ(reports_.WaitFor(ready).size(), ready);
    ASSERT_EQ(reports_.WaitFor(ready)[ready - 1].status, Status::Ready);
    ASSERT_TRUE(fake_.act([&](discord_fake::GatewayConnection& g) { g.close(c.code); }));
    ASSERT_EQ(reports_.WaitFor(ready + 1).size(), ready + 1);
    EXPECT_EQ(reports_.WaitFor(ready + 1)[ready], c.report);
    seen = ready + 1;
  }
}

TEST_F(ConnectedClientTest, LostConnectionReconnectsAndResumes) {
  // The resume goes where READY says; the default READY names a host that only exists where
  // the service's addresses lead to the fake.
  fake_.configure_gateway([this](discord_fake::GatewaySettings& s) {
    // Set before the connect, because the client takes the address from the READY it receives.
    s.ready["resume_gateway_url"] = fake_.gateway_url();
  });
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  ASSERT_TRUE(fake_.act([](discord_fake::GatewayConnection& g) { g.drop(); }));
  // A lost connection returns by way of Reconnecting and Connected, without another Connecting.
  EXPECT_EQ(reports_.WaitFor(6), (std::vector<Report>{{Status::Connecting, Error::None, 0},
                                                      {Status::Connected, Error::None, 0},
                                                      {Status::Ready, Error::None, 0},
                                                      {Status::Reconnecting, Error::None, 0},
                                                      {Status::Connected, Error::None, 0},
                                                      {Status::Ready, Error::None, 0}}));
  // Op 6 shows that the old session was resumed and not replaced by a new identify.
  EXPECT_TRUE(
      fake_.wait_for_frame([](const discord_fake::ReceivedFrame& f) { return f.op() == 6; }));
  EXPECT_TRUE(client_.GetCurrentUserV2());
}

TEST(ClientGatewayTest, DestroyingAReadyClientReportsNothing) {
  test_support::ScopedTrust trust;
  discord_fake::DiscordFake fake;
  auto client = std::make_unique<Client>(fake.api_base(), "");
  // The list and its mutex are shared with the callback and so do not depend on when the client
  // lets go of it.
  auto reports = std::make_shared<std::vector<Status>>();
  auto mutex = std::make_shared<std::mutex>();
  client->SetStatusChangedCallback([reports, mutex](Status s, Error, int32_t) {
    std::lock_guard lock(*mutex);
    reports->push_back(s);
  });
  client->Connect();
  // Waits up to about 10 s: 500 rounds of 20 ms.
  for (int i = 0; i < 500 && !client->IsReady(); ++i) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(client->IsReady());
  Drain(*client);
  client.reset();
  // Opcode 8 is the WebSocket close frame; waiting for it shows that the teardown has reached the
  // service before the reports are read.
  ASSERT_TRUE(fake.wait_for_frame([](const discord_fake::ReceivedFrame& f) {
    return f.opcode == 8;  // the teardown closed the gateway
  }));
  std::lock_guard lock(*mutex);
  // Ends with Ready: the destructor closes the connection without a Disconnecting or Disconnected.
  EXPECT_EQ(*reports, (std::vector<Status>{Status::Connecting, Status::Connected, Status::Ready}));
}

TEST(ClientGatewayTest, LookupReplyAfterDisconnectConnectsNothing) {
  test_support::ScopedTrust trust;
  discord_fake::DiscordFake fake;
  std::promise<void> releaser;
  std::shared_future<void> release = releaser.get_future().share();
  const std::string url = fake.gateway_url();
  fake.route("GET", "/gateway", [release, url](const discord_fake::RecordedRequest&) {
    release.wait_for(10s);
    discord_fake::HttpReply reply;
    // The held reply names a working gateway, so a client that still acted on it would really
    // connect and be counted below.
    reply.body = R"({"url":")" + url + R"("})";
    return reply;
  });
  Reports reports;
  Client client(fake.api_base(), "");
  reports.Attach(client);
  client.Connect();
  // The lookup must be at the service before Disconnect, or there would be no late reply to
  // ignore.
  ASSERT_TRUE(fake.wait_for_request("GET", "/gateway"));
  client.Disconnect();
  ASSERT_EQ(reports.WaitFor(3).size(), 3u);
  EXPECT_EQ(reports.WaitFor(3)[2], (Report{Status::Disconnected, Error::None, 0}));
  releaser.set_value();
  // The reply arrives; give the loop time to act on it (it must not).
  std::this_thread::sleep_for(300ms);
  Drain(client);
  // Checked at the service itself, since a connection could be opened without a report from the
  // client.
  EXPECT_EQ(fake.gateway_connections(), 0);
  EXPECT_EQ(reports.WaitFor(4, 200ms).size(), 3u);
  EXPECT_EQ(client.GetStatus(), Status::Disconnected);
}

}  // namespace
}  // namespace discord
