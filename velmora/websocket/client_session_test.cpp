// The client's sign-in, token update and direct messages against the fake service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "discord_fake/discord_fake.h"
#include "discord_fake/ready_payloads.h"
#include "support/test_pki.h"
#include "velmora_fakes/log_capture.h"
#include "velmora_fakes/scripted_server.h"
#include "velmora_rpc_fakes/fake_desktop_app.h"
#include "velmora_rpc_fakes/fake_url_opener.h"
#include "velmora_rpc_fakes/loopback_browser.h"
#include "velmora_rpc_fakes/temp_folder.h"
#include "websocket/client.h"
#include "websocket/rpc/rpc_socket_path.h"

namespace discord {
namespace {

using namespace std::chrono_literals;
using Status = Client::Status;
using auth::AuthorizationTokenType;

// Values handed over from the client's loop thread, waited for with a bound.
template <typename T>
class Mailbox {
 public:
  // Values are appended and stay in the box, so a later wait counts from the first value of the
  // test and not from the last wait.
  void Put(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    changed_.notify_all();
  }
  // Answers a copy of everything put so far, which may be more than `count`, or fewer when the
  // limit runs out. A test therefore checks the size as well, and a short limit serves to show
  // that nothing more arrives.
  std::vector<T> WaitFor(size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return values_.size() >= count; });
    return values_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> values_;
};

// The query parser expects an address, so the "?" makes the form body look like one: "a=1&b=2" is
// read as "?a=1&b=2".
std::map<std::string, std::string> ParseForm(const std::string& body) {
  return velmora_fakes::QueryValues("?" + body);
}

// Both arguments of the SendUserMessage callback, kept together so that one promise can carry
// them.
struct Sent {
  ClientResult result;
  uint64_t messageId;
};

// Runs a real client against the fake service and records its statuses twice: alone for tests of
// the order, and paired with the error for tests of the reason. Both boxes grow over the whole
// test, so the expected counts are totals.
class ClientSessionTest : public ::testing::Test {
 protected:
  ClientSessionTest() : client_(fake_.api_base(), "https://web.test") {
    client_.SetStatusChangedCallback([this](Status status, Client::Error error, int32_t) {
      // The plain status goes in first. A test woken by statuses_ may therefore be a moment ahead
      // of reports_ and should wait on the box it reads.
      statuses_.Put(status);
      reports_.Put({status, error});
    });
  }

  // The third status of a first connect is Ready, after Connecting and Connected. The count starts
  // at the fixture's beginning, so the helper suits the first connect of a test. A failed ASSERT
  // leaves just this function; ASSERT_NO_FATAL_FAILURE around the call makes the test stop too.
  void ConnectToReady() {
    client_.Connect();
    ASSERT_EQ(statuses_.WaitFor(3).back(), Status::Ready);
  }
  // The token of the n-th identify the gateway received.
  std::string IdentifyToken(int n) {
    // `n` counts from zero, and frames with another op do not advance the count: IdentifyToken(1)
    // is the token of the second identify, the one sent after a new connect.
    int seen = 0;
    const auto frame = fake_.wait_for_frame(
        [&](const discord_fake::ReceivedFrame& f) { return f.op() == 2 && seen++ == n; });
    return frame ? frame->payload["d"]["token"].asString() : std::string("<none>");
  }
  // Turns the asynchronous send into a call that blocks. The callback refers to a local promise,
  // so the result has to be taken from the future before this function returns.
  Sent Send(const std::string& content) {
    std::promise<Sent> sent;
    client_.SendUserMessage(discord_fake::friend_id(0), content,
                            [&sent](ClientResult r, uint64_t id) {
                              sent.set_value({r, id});
                            });
    auto future = sent.get_future();
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.valid() ? future.get() : Sent{};
  }

  test_support::ScopedTrust trust_;
  // No desktop app is found: the link looks in an empty folder.
  velmora_fakes::TempFolder runtime_;
  // Takes its value from runtime_, so it must be declared after it; members are built in the order
  // of declaration.
  velmora_fakes::ScopedEnvironment runtimeDir_{"XDG_RUNTIME_DIR", runtime_.Path().c_str()};
  velmora_fakes::FakeUrlOpener opener_;
  discord_fake::DiscordFake fake_;
  Mailbox<Status> statuses_;
  Mailbox<std::pair<Status, Client::Error>> reports_;
  // Declared last and so destroyed first: its callback writes to the mailboxes, which must still
  // exist while the loop can report.
  Client client_;
};

TEST_F(ClientSessionTest, BrowserSignInThenTokenExchangeWithTheApplicationId) {
  // Set once here; the authorize page and both token requests below are expected to carry this id
  // without being given it.
  client_.SetApplicationId(555);
  Mailbox<std::pair<std::string, std::string>> authorized;
  auth::AuthorizationArgs args;
  args.scopes = Client::kDefaultCommunicationScopes;
  client_.Authorize(args, [&](ClientResult result, std::string code, std::string redirectUri) {
    EXPECT_TRUE(result.successful);
    authorized.Put({code, redirectUri});
  });
  ASSERT_TRUE(opener_.WaitForUrls(1, 10s));
  const std::string page = opener_.Urls()[0];
  EXPECT_EQ(velmora_fakes::QueryValue(page, "client_id"), "555");
  const std::string redirectUri = velmora_fakes::QueryValue(page, "redirect_uri");
  // Plays the browser's part: the port comes out of the redirect address, and the state of the
  // page is sent back unchanged with the code.
  velmora_fakes::LoopbackGet(
      velmora_fakes::LoopbackPort(redirectUri),
      "/callback?code=c0de&state=" + velmora_fakes::QueryValue(page, "state"));
  ASSERT_EQ(authorized.WaitFor(1).size(), 1u);
  EXPECT_EQ(authorized.WaitFor(1)[0].first, "c0de");
  // The callback must hand out the very address that the page used, because the token exchange has
  // to name the same one again.
  EXPECT_EQ(authorized.WaitFor(1)[0].second, redirectUri);

  Mailbox<std::string> tokens;
  // An application id of 0 stands for the one set on the client: the form below still says
  // client_id 555.
  client_.GetToken(0, "c0de", "verifier", redirectUri,
                   [&](ClientResult r, std::string access, std::string, AuthorizationTokenType,
                       int32_t, std::string) { tokens.Put(r.successful ? access : "failed"); });
  ASSERT_EQ(tokens.WaitFor(1), std::vector<std::string>{"fake-access-1"});
  const auto exchange = fake_.wait_for_request("POST", "/oauth2/token");
  ASSERT_TRUE(exchange);
  const std::map<std::string, std::string> form = ParseForm(exchange->body);
  // The whole map is compared, so an additional field fails the test just as a missing one does.
  EXPECT_EQ(form, (std::map<std::string, std::string>{{"client_id", "555"},
                                                      {"code", "c0de"},
                                                      {"code_verifier", "verifier"},
                                                      {"grant_type", "authorization_code"},
                                                      {"redirect_uri", redirectUri}}));

  client_.RefreshToken(0, "fake-refresh-1",
                       [&](ClientResult r, std::string access, std::string, AuthorizationTokenType,
                           int32_t, std::string) { tokens.Put(r.successful ? access : "failed"); });
  // The box still holds the first token, so the wait is for two values and the newest is the
  // refreshed one.
  ASSERT_EQ(tokens.WaitFor(2).back(), "fake-access-2");
  // Compared as raw text, which fixes the order of the fields too.
  EXPECT_EQ(fake_.requests().back().body,
            "client_id=555&grant_type=refresh_token&refresh_token=fake-refresh-1");
}

TEST_F(ClientSessionTest, UpdateWhileDisconnectedWaitsForConnect) {
  Mailbox<bool> updated;
  client_.UpdateToken(AuthorizationTokenType::Bearer, "tok-1",
                      [&](ClientResult r) { updated.Put(r.successful); });
  // The update succeeds without a connection; the token is stored and used by the next connect.
  ASSERT_EQ(updated.WaitFor(1), std::vector<bool>{true});
  // Asks for one status and expects the wait to run out: updating the token must not start a
  // connect by itself.
  EXPECT_EQ(statuses_.WaitFor(1, 100ms).size(), 0u);
  // A Bearer token asks when it expires.
  const auto info = fake_.wait_for_request("GET", "/oauth2/@me");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->raw.header("Authorization"), "Bearer tok-1");

  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  // The identify carries the type in front of the token, as the HTTP header does.
  EXPECT_EQ(IdentifyToken(0), "Bearer tok-1");
}

// An empty token installs no authorization: nothing goes out as a bare "Bearer ".
TEST_F(ClientSessionTest, AnEmptyBearerTokenIsNeverSent) {
  Mailbox<bool> updated;
  client_.UpdateToken(AuthorizationTokenType::Bearer, "",
                      [&](ClientResult r) { updated.Put(r.successful); });
  ASSERT_EQ(updated.WaitFor(1), std::vector<bool>{true});
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  // The connect goes on without a token, and the identify holds an empty string instead of the
  // bare prefix.
  EXPECT_EQ(IdentifyToken(0), "");
  ASSERT_TRUE(Send("hello").result.successful);
  // Looks at all recorded requests, so the gateway lookup is checked along with the message; the
  // streamed path names the one that fails.
  for (const discord_fake::RecordedRequest& request : fake_.requests()) {
    EXPECT_EQ(request.raw.header("Authorization"), "") << request.path;
  }
}

TEST_F(ClientSessionTest, UpdateWhileReadyKeepsTheConnectionForTheSameUser) {
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  Mailbox<bool> updated;
  client_.UpdateToken(AuthorizationTokenType::Bearer, "same-user",
                      [&](ClientResult r) { updated.Put(r.successful); });
  ASSERT_EQ(updated.WaitFor(1), std::vector<bool>{true});
  // The client learns whose token it is by fetching the user with the new token, not with the old
  // one.
  EXPECT_EQ(fake_.wait_for_request("GET", "/users/@me")->raw.header("Authorization"),
            "Bearer same-user");
  // Three statuses came from the connect. A fourth within the wait would mean that the connection
  // was dropped for a token of the same user.
  EXPECT_EQ(statuses_.WaitFor(4, 200ms).size(), 3u);
  EXPECT_EQ(client_.GetStatus(), Status::Ready);
}

// A token whose owner is not the Ready user: the fetch names someone else, or fails (which
// counts as someone else).
struct TokenOwner {
  // Becomes the last part of the test's name, so it must be unique and hold just letters, digits
  // and underscores, as GoogleTest demands.
  const char* name;
  discord_fake::HttpReply fetched;
};

// GoogleTest finds this by its name and prints the short label in place of the raw bytes of the
// struct.
void PrintTo(const TokenOwner& owner, std::ostream* out) { *out << owner.name; }

// The id is what matters: 1001 is not the 1000 that the fake's READY gives to the signed-in user.
discord_fake::HttpReply SomeoneElse() {
  discord_fake::HttpReply reply;
  reply.body = R"({"id":"1001","username":"someone-else"})";
  return reply;
}

class ClientTokenOwnerTest : public ClientSessionTest,
                             public ::testing::WithParamInterface<TokenOwner> {};

// Expected statuses are three for the first connect, then Disconnecting and Disconnected, then
// three for the second connect, eight in all. The new token must be used for the second identify.
TEST_P(ClientTokenOwnerTest, UpdateWhileReadyReconnectsBeforeReporting) {
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  fake_.route("GET", "/users/@me", GetParam().fetched);
  Mailbox<size_t> reportedAfter;  // how many status reports came before the update's callback
  client_.UpdateToken(AuthorizationTokenType::User, "other-user", [&](ClientResult r) {
    EXPECT_TRUE(r.successful);
    // With a count of 0 the wait is satisfied at once, so this takes a snapshot of the statuses at
    // the moment of the callback.
    reportedAfter.Put(statuses_.WaitFor(0, 0ms).size());
  });
  ASSERT_EQ(reportedAfter.WaitFor(1).size(), 1u);
  const std::vector<Status> statuses = statuses_.WaitFor(8);
  ASSERT_GE(statuses.size(), 8u);
  // Positions 3 and 4 are the two statuses that follow the first Ready.
  EXPECT_EQ(std::vector<Status>(statuses.begin() + 3, statuses.begin() + 5),
            (std::vector<Status>{Status::Disconnecting, Status::Disconnected}));
  // Five is the three of the first connect plus the two of the disconnect: the update may not
  // report before the old session has ended.
  EXPECT_GE(reportedAfter.WaitFor(1)[0], 5u);
  EXPECT_EQ(statuses.back(), Status::Ready);
  // A User token goes out bare, without the prefix that a Bearer token gets.
  EXPECT_EQ(IdentifyToken(1), "other-user");
  EXPECT_EQ(fake_.wait_for_request("GET", "/users/@me")->raw.header("Authorization"), "other-user");
}

INSTANTIATE_TEST_SUITE_P(
    Fetched, ClientTokenOwnerTest,
    ::testing::Values(TokenOwner{"AnotherUser", SomeoneElse()},
                      TokenOwner{"FailedFetch",
                                 discord_fake::json_error(401, 0, "401: Unauthorized")}),
    [](const ::testing::TestParamInfo<TokenOwner>& info) { return info.param.name; });

TEST_F(ClientSessionTest, ARefusedSessionLeavesReadyUntilTheNextOneStarts) {
  ConnectToReady();
  // The argument marks the session as one that can be resumed, which is why a resume and not a
  // fresh identify is expected further down.
  ASSERT_TRUE(fake_.act([](discord_fake::GatewayConnection& c) { c.invalid_session(true); }));
  // At once, not when the refusal is answered (1 to 5 s later).
  const std::vector<Status> refused = statuses_.WaitFor(4);
  ASSERT_EQ(refused.size(), 4u);
  EXPECT_EQ(refused[3], Status::Reconnecting);
  EXPECT_FALSE(client_.IsReady());
  // The user can be read just while the client is Ready, though the session itself is about to be
  // resumed.
  EXPECT_FALSE(client_.GetCurrentUserV2().has_value());
  // The answer resumes the session.
  const std::vector<Status> resumed = statuses_.WaitFor(5);
  ASSERT_EQ(resumed.size(), 5u);
  EXPECT_EQ(resumed[4], Status::Ready);
  // Op 6 is the gateway's resume; an identify would be op 2.
  EXPECT_TRUE(
      fake_.wait_for_frame([](const discord_fake::ReceivedFrame& f) { return f.op() == 6; }));
}

TEST_F(ClientSessionTest, DirectMessagesAndTheirRefusals) {
  // No connect has been made yet, so the refusal comes from the client itself and the message id
  // stays 0.
  const Sent early = Send("too early");
  EXPECT_EQ(early.result.type, ErrorType::ClientNotReady);
  EXPECT_EQ(early.result.error, "Client::Status is not READY.");
  EXPECT_EQ(early.messageId, 0u);

  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  const Sent sent = Send("hello \"you\"");
  EXPECT_TRUE(sent.result.successful);
  EXPECT_EQ(sent.messageId, 1300000000000000000u);
  const auto request = fake_.wait_for_request(
      "POST", "/users/" + std::to_string(discord_fake::friend_id(0)) + "/messages");
  ASSERT_TRUE(request);
  // The body must hold the content and nothing else, and the quotation marks must survive the JSON
  // escaping.
  EXPECT_EQ(request->json(), [] {
    Json::Value body(Json::objectValue);
    body["content"] = "hello \"you\"";
    return body;
  }());

  // From here on the route answers in the place of the default reply. The wait of 2.5 s must
  // arrive in retryAfter with its fraction.
  fake_.route("POST", "/users/{}/messages", discord_fake::rate_limited(2.5));
  const Sent limited = Send("again");
  EXPECT_EQ(limited.result.type, ErrorType::HttpError);
  EXPECT_EQ(limited.result.status, 429);
  EXPECT_FLOAT_EQ(limited.result.retryAfter, 2.5f);
  EXPECT_EQ(limited.messageId, 0u);

  discord_fake::HttpReply bad = discord_fake::json_error(502, 0, "Bad Gateway");
  fake_.route("POST", "/users/{}/messages", bad);
  const Sent failed = Send("again");
  EXPECT_EQ(failed.result.status, 502);
  // A 502 is passed on as worth another try, with the decision left to the caller.
  EXPECT_TRUE(failed.result.retryable);

  // After a disconnect the gateway is kept and the message still goes out.
  fake_.route("POST", "/users/{}/messages", discord_fake::HttpReply{});
  client_.Disconnect();
  // Three statuses of the connect and two of the disconnect make five.
  ASSERT_EQ(statuses_.WaitFor(5).back(), Status::Disconnected);
  EXPECT_TRUE(Send("after").result.successful);
}

// The gateway hears the token in the first words the client says to it: an address other than
// wss:// fails the connect before anything is opened, and says why.
TEST_F(ClientSessionTest, AGatewayAddressOtherThanWssFailsTheConnectWithNothingSent) {
  // Its handler does nothing; the server is there to count connections, and the count must stay at
  // zero.
  velmora_fakes::ScriptedServer plain([](velmora_fakes::Peer&) {});
  const std::string plainHost = "127.0.0.1:" + std::to_string(plain.port());
  velmora_fakes::LogCapture log;
  // A plain scheme names the plain server; https the fake itself, which would take it.
  const std::vector<std::string> addresses = {"ws://" + plainHost, "http://" + plainHost,
                                              "https://localhost:" + std::to_string(fake_.port())};
  // Each address adds two reports, Connecting and Disconnected, so the rounds wait for 2, 4 and 6
  // in total and read the last two.
  size_t seen = 0;
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    discord_fake::HttpReply lookup;
    lookup.body = R"({"url":")" + address + R"("})";
    fake_.route("GET", "/gateway", lookup);
    client_.Connect();
    const auto reports = reports_.WaitFor(seen + 2);
    ASSERT_EQ(reports.size(), seen + 2);
    EXPECT_EQ(reports[seen], std::make_pair(Status::Connecting, Client::Error::None));
    EXPECT_EQ(reports[seen + 1],
              std::make_pair(Status::Disconnected, Client::Error::ConnectionFailed));
    seen += 2;
  }
  size_t refusals = 0;
  for (const std::string& line : log.lines()) {
    // The comparison adds 1 for a line that holds the words and 0 otherwise.
    refusals += line.find("only wss:// addresses carry the token") != std::string::npos;
  }
  EXPECT_EQ(refusals, addresses.size());
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_EQ(fake_.gateway_connections(), 0);
  EXPECT_TRUE(fake_.frames().empty());
}

// A lookup that never answers after a successful sign-in ends the connect with the request's
// time-out, not in a status that waits for ever.
TEST_F(ClientSessionTest, AGatewayLookupThatStallsAfterTheTokenExchangeFailsTheConnect) {
  Mailbox<std::string> tokens;
  client_.GetToken(555, "c0de", "verifier", "http://127.0.0.1/callback",
                   [&](ClientResult r, std::string access, std::string, AuthorizationTokenType,
                       int32_t, std::string) { tokens.Put(r.successful ? access : "failed"); });
  ASSERT_EQ(tokens.WaitFor(1), std::vector<std::string>{"fake-access-1"});
  Mailbox<bool> updated;
  client_.UpdateToken(AuthorizationTokenType::Bearer, "fake-access-1",
                      [&](ClientResult r) { updated.Put(r.successful); });
  ASSERT_EQ(updated.WaitFor(1), std::vector<bool>{true});

  std::promise<void> releaser;
  std::shared_future<void> release = releaser.get_future().share();
  // The handler takes its own copy of the shared future and gives up after kPatience, so a failing
  // test cannot hold it for ever.
  fake_.route("GET", "/gateway", [release](const discord_fake::RecordedRequest&) {
    release.wait_for(discord_fake::kPatience);
    return discord_fake::HttpReply{};
  });
  // Lets the held handler go when the test body ends, also when an ASSERT returns early. As a
  // local it runs before the fixture's fake is destroyed, which could otherwise still have a
  // handler waiting.
  struct Release {
    std::promise<void>& promise;
    ~Release() { promise.set_value(); }
  } releaseAtEnd{releaser};
  // Shortened after the sign-in, so that the token requests above ran with the client's usual
  // time-out.
  client_.SetHttpRequestTimeout(500);
  client_.Connect();
  // Makes sure the lookup has reached the service, so that the failure below is a missing answer
  // and not a lookup that was never sent.
  ASSERT_TRUE(fake_.wait_for_request("GET", "/gateway"));
  const auto reports = reports_.WaitFor(2, discord_fake::kPatience);
  EXPECT_EQ(reports, (std::vector<std::pair<Status, Client::Error>>{
                         {Status::Connecting, Client::Error::None},
                         {Status::Disconnected, Client::Error::ConnectionFailed}}));
  EXPECT_EQ(client_.GetStatus(), Status::Disconnected);
}

// Only a 2xx reply is a sent message: a redirect (never followed) is a failed send even when its
// body looks like the created message, and the stores never learn that message.
TEST_F(ClientSessionTest, ARedirectIsAFailedSendWhateverItsBody) {
  ConnectToReady();
  // Differs from 1300000000000000000, the id that the fake gives to the first sent message, so a
  // hit in the store could come from nowhere but the redirect's body.
  const uint64_t echoed = 1300000000000000777u;
  for (const int status : {301, 302, 303, 304, 307, 308}) {
    SCOPED_TRACE(status);
    Json::Value message(Json::objectValue);
    message["id"] = std::to_string(echoed);
    message["content"] = "moved";
    message["channel_id"] = "1100000000000000000";
    message["type"] = 0;
    discord_fake::HttpReply moved;
    moved.status = status;
    moved.body = Json::FastWriter().write(message);
    moved.headers = "Location: https://elsewhere.test/messages\r\n";
    fake_.route("POST", "/users/{}/messages", moved);
    const Sent sent = Send("moved");
    EXPECT_FALSE(sent.result.successful);
    EXPECT_EQ(sent.result.type, ErrorType::HttpError);
    EXPECT_EQ(sent.result.status, status);
    EXPECT_FALSE(sent.result.error.empty());
    // Serves as a look into the message store: the client is Ready, so "Message not found" says
    // that the id was not stored.
    EXPECT_EQ(client_.ResolveMessageDeepLinkingFields(echoed).error, "Message not found");
  }
  for (const auto& request : fake_.requests()) {
    EXPECT_EQ(request.path.find("elsewhere"), std::string::npos) << "a redirect was followed";
  }
}

// A failed send always says why: the service's "message", or else the status.
TEST_F(ClientSessionTest, AFailedSendWithoutAJsonBodyNamesItsStatus) {
  ConnectToReady();
  // The texts come out in three ways: a usable "message" is taken as it is, while an HTML page, an
  // empty body and an empty "message" fall back to the number and its standard phrase, as in "502
  // Bad Gateway".
  const struct {
    discord_fake::HttpReply reply;
    const char* error;
  } cases[] = {
      {{500, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html", ""},
       "500 Internal Server Error"},
      {{502, "", "", ""}, "502 Bad Gateway"},
      {{503, R"({"message":""})", "application/json", ""}, "503 Service Unavailable"},
      {{400, R"({"message":"Cannot send messages to this user","code":50007})", "application/json",
        ""},
       "Cannot send messages to this user"},
  };
  for (const auto& c : cases) {
    fake_.route("POST", "/users/{}/messages", c.reply);
    const Sent sent = Send("x");
    EXPECT_FALSE(sent.result.successful);
    EXPECT_EQ(sent.result.status, c.reply.status);
    EXPECT_EQ(sent.result.error, c.error);
  }
}

// A token that holds a line break never adds a header: the exchange that hands one out fails,
// and a request whose authorization holds one is refused before it leaves.
TEST_F(ClientSessionTest, ATokenNeverCarriesAHeaderOfItsOwn) {
  discord_fake::HttpReply injected;
  // In this raw literal the \r\n is a JSON escape; it becomes a real line break when the client
  // parses the reply.
  injected.body =
      R"({"access_token":"a\r\nX-Injected: yes","refresh_token":"r","token_type":"Bearer"})";
  fake_.route("POST", "/oauth2/token", injected);
  Mailbox<ClientResult> exchanged;
  client_.RefreshToken(1, "saved-refresh",
                       [&](ClientResult r, std::string access, std::string refresh,
                           AuthorizationTokenType, int32_t, std::string) {
                         // Nothing of a bad reply is handed out, not even the refresh token, which
                         // had no fault of its own.
                         EXPECT_EQ(access, "");
                         EXPECT_EQ(refresh, "");
                         exchanged.Put(r);
                       });
  ASSERT_EQ(exchanged.WaitFor(1).size(), 1u);
  EXPECT_FALSE(exchanged.WaitFor(1)[0].successful);
  EXPECT_EQ(exchanged.WaitFor(1)[0].error, "The token reply carries no valid access token.");

  Mailbox<bool> updated;
  // Here the literal holds the real line break. The test waits for the update's report without
  // judging it; what counts is that no request goes out with this token.
  client_.UpdateToken(AuthorizationTokenType::Bearer, "t\r\nX-Injected: yes",
                      [&](ClientResult r) { updated.Put(r.successful); });
  ASSERT_EQ(updated.WaitFor(1).size(), 1u);
  ConnectToReady();
  const Sent sent = Send("hello");
  EXPECT_FALSE(sent.result.successful);
  EXPECT_EQ(sent.result.type, ErrorType::NetworkError);
  // Refused on the client's side, hence a NetworkError and not an HttpError with a status.
  EXPECT_EQ(sent.result.error, "Invalid request header");
  // Requests run one at a time in hand-over order: the token-information request went before.
  for (const discord_fake::RecordedRequest& request : fake_.requests()) {
    EXPECT_EQ(request.raw.header("X-Injected"), "") << request.path;
    // route() includes the "/api/v9" in front, unlike the short paths given to wait_for_request;
    // without it this comparison would pass for any request.
    EXPECT_NE(request.route(), "/api/v9/oauth2/@me");
    EXPECT_EQ(request.route().find("/messages"), std::string::npos);
  }
}

TEST(ClientSessionDisabledTest, SwitchedOffSendIsRefusedWithoutARequest) {
  test_support::ScopedTrust trust;
  discord_fake::DiscordFake fake;
  // The list of switched-off functions comes with READY, so the setting must be in place before
  // the connect.
  fake.configure_gateway([](discord_fake::GatewaySettings& s) {
    s.ready["feature_flags"]["disabled_functions"].append("SendUserMessage");
  });
  Mailbox<Status> statuses;
  Client client(fake.api_base(), "");
  client.SetStatusChangedCallback([&](Status s, Client::Error, int32_t) { statuses.Put(s); });
  client.Connect();
  ASSERT_EQ(statuses.WaitFor(3).back(), Status::Ready);
  std::optional<Sent> sent;
  // `sent` is written without a lock. That holds because the refusal is given inside the call, on
  // this thread.
  client.SendUserMessage(1, "x", [&](ClientResult r, uint64_t id) { sent = Sent{r, id}; });
  ASSERT_TRUE(sent);  // answered before the call returned
  EXPECT_EQ(sent->result.type, ErrorType::Disabled);
  EXPECT_EQ(sent->result.error,
            "This function has been temporarily disabled for stability reasons.");
  for (const auto& request : fake.requests()) {
    EXPECT_EQ(request.route().find("/messages"), std::string::npos);
  }
}

// Adds blocking forms of the two open calls. They share the fixture's empty runtime folder, so the
// web is used unless a test puts a fake app there.
class ClientOpenMessageTest : public ClientSessionTest {
 protected:
  // Opens `messageId` and waits for the one report.
  ClientResult Open(uint64_t messageId) {
    Mailbox<ClientResult> results;
    client_.OpenMessageInDiscord(messageId, nullptr, [&](ClientResult r) { results.Put(r); });
    const std::vector<ClientResult> got = results.WaitFor(1);
    // A missing report is turned into a refusal, so a test that expects success fails here instead
    // of reading an empty vector.
    return got.empty() ? Refusal("no report") : got[0];
  }
  ClientResult OpenSettings() {
    Mailbox<ClientResult> results;
    // Needs the mailbox even for refusals, since this call reports from the loop.
    client_.OpenConnectedGamesSettingsInDiscord([&](ClientResult r) { results.Put(r); });
    const std::vector<ClientResult> got = results.WaitFor(1);
    return got.empty() ? Refusal("no report") : got[0];
  }
  static ClientResult Refusal(std::string error) {
    ClientResult result;
    result.type = ErrorType::InvalidState;
    result.error = std::move(error);
    return result;
  }
  // A direct message has no guild, hence "@me". The channel is the one that the tests' first
  // friend writes in.
  std::string MessagePage(uint64_t id) const {
    return "https://web.test/channels/@me/1100000000000000000/" + std::to_string(id);
  }
};

TEST_F(ClientOpenMessageTest, RefusalsComeBeforeAnyRequest) {
  std::optional<ClientResult> early;
  client_.OpenMessageInDiscord(1, nullptr, [&](ClientResult r) { early = r; });
  ASSERT_TRUE(early);  // answered before the call returned
  EXPECT_EQ(early->type, ErrorType::InvalidState);
  EXPECT_EQ(early->error, "Client not ready");
  const ClientResult settings = OpenSettings();
  // Without a gateway the two calls refuse with different types: InvalidState for a message,
  // ClientNotReady for the settings.
  EXPECT_EQ(settings.type, ErrorType::ClientNotReady);
  EXPECT_EQ(settings.error, "Client::Status is not READY.");

  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  std::optional<ClientResult> missing;
  // A connected client refuses an unknown id directly as well, so the optional is filled without
  // waiting.
  client_.OpenMessageInDiscord(42, nullptr, [&](ClientResult r) { missing = r; });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->error, "Message not found");
  EXPECT_TRUE(opener_.Urls().empty());
}

TEST_F(ClientOpenMessageTest, SentMessageOpensOnTheWebWithoutTheDesktopApp) {
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  const Sent sent = Send("open me");
  ASSERT_TRUE(sent.result.successful);
  // The store held the message when the send reported.
  EXPECT_TRUE(Open(sent.messageId).successful);
  ASSERT_TRUE(opener_.WaitForUrls(1, 10s));
  EXPECT_EQ(opener_.Urls()[0], MessagePage(sent.messageId));

  EXPECT_TRUE(OpenSettings().successful);
  ASSERT_TRUE(opener_.WaitForUrls(2, 10s));
  EXPECT_EQ(opener_.Urls()[1], "https://web.test/feature/connected-games");
}

TEST_F(ClientOpenMessageTest, DesktopAppOfTheSameUserOpensTheMessage) {
  // The app listens on the first socket of the folder that XDG_RUNTIME_DIR names, and must be
  // there before the client looks for it.
  velmora_fakes::FakeDesktopApp app(rpc::SocketPath(runtime_.Path(), 0));
  // User 1000 is also the fake service's READY user; the ids must agree for the command to be
  // sent.
  app.SetReadyUser(velmora_fakes::FakeDesktopApp::MakeUser(1000, "fake-user"));
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  const Sent sent = Send("open me");
  ASSERT_TRUE(sent.result.successful);
  EXPECT_TRUE(Open(sent.messageId).successful);
  const auto commands = app.Commands("OPEN_MESSAGE");
  ASSERT_EQ(commands.size(), 1u);
  Json::Value expected(Json::objectValue);
  expected["guild_id"] = "@me";
  expected["channel_id"] = "1100000000000000000";
  expected["message_id"] = std::to_string(sent.messageId);
  expected["pid"] = static_cast<int>(getpid());  // parsed back as a signed number
  EXPECT_EQ(commands[0].json["args"], expected) << commands[0].payload;

  // The app refusing the command leaves the page to the browser.
  app.SetCommandHandler([](const Json::Value& command) -> std::optional<Json::Value> {
    return velmora_fakes::FakeDesktopApp::ErrorReplyTo(command, 4000, "no");
  });
  // The command fails this time, yet the report is a success because the page was opened instead.
  EXPECT_TRUE(Open(sent.messageId).successful);
  ASSERT_TRUE(opener_.WaitForUrls(1, 10s));
  EXPECT_EQ(opener_.Urls()[0], MessagePage(sent.messageId));
}

TEST_F(ClientOpenMessageTest, DesktopAppOfAnotherUserLeavesTheMessageToTheBrowser) {
  velmora_fakes::FakeDesktopApp app(rpc::SocketPath(runtime_.Path(), 0));
  // Id 999 does not match the client's user 1000, so the client must not ask this app to open
  // anything.
  app.SetReadyUser(velmora_fakes::FakeDesktopApp::MakeUser(999, "someone-else"));
  ASSERT_NO_FATAL_FAILURE(ConnectToReady());
  const Sent sent = Send("open me");
  EXPECT_TRUE(Open(sent.messageId).successful);
  ASSERT_TRUE(opener_.WaitForUrls(1, 10s));
  EXPECT_EQ(opener_.Urls()[0], MessagePage(sent.messageId));
  EXPECT_TRUE(app.Commands("OPEN_MESSAGE").empty());
}

}  // namespace
}  // namespace discord
