/*
 * Tests the authentication client end to end: a real loop thread and loopback sockets, with fakes
 * for the HTTP service, the desktop app and the default URL handler. The fixture builds the client
 * and its RPC link on the loop, and the test thread then starts flows, plays browser or app, and
 * waits for entries in outcomes_. State owned by the loop is read through OnLoop or WaitOnLoop,
 * never directly. The expiry tests use the real loop clock for the basic behaviour and a
 * hand-moved clock where exact spacing matters.
 */
#include "websocket/authentication_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "discord_fake/discord_fake.h"
#include "discord_fake/manual_clock.h"
#include "support/test_pki.h"
#include "velmora_fakes/client_harness.h"
#include "velmora_rpc_fakes/fake_desktop_app.h"
#include "velmora_rpc_fakes/fake_url_opener.h"
#include "velmora_rpc_fakes/loop_runner.h"
#include "velmora_rpc_fakes/loopback_browser.h"
#include "velmora_rpc_fakes/stranger_listener.h"
#include "velmora_rpc_fakes/temp_folder.h"
#include "websocket/rpc/rpc_manager.h"
#include "websocket/rpc/rpc_socket_path.h"

namespace discord {
namespace {

using namespace std::chrono_literals;
using velmora_fakes::FakeDesktopApp;
using velmora_fakes::LoopbackGet;
using velmora_fakes::LoopbackPort;
using velmora_fakes::QueryValue;
using velmora_fakes::WaitOnLoop;

// Never contacted: the fake handler only records the page's address, so the host does not have to
// exist.
constexpr const char* kWebBase = "https://web.test";
// An upper bound for waits that normally end much sooner; it is spent in full only when a test is
// about to fail.
constexpr std::chrono::milliseconds kWait = 10s;

struct AuthorizeOutcome {
  ClientResult result;
  std::string code;
  std::string redirectUri;
};

// The defaults differ from what a normal reply gives (User, -1), so a callback that never ran is
// not mistaken for a successful one.
struct TokenOutcome {
  ClientResult result;
  std::string access;
  std::string refresh;
  auth::AuthorizationTokenType type = auth::AuthorizationTokenType::User;
  int32_t expiresIn = -1;
  std::string scopes;
};

discord_fake::HttpReply Reply(int status, std::string body,
                              std::string contentType = "application/json") {
  discord_fake::HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(contentType);
  return reply;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the text is
  // not scanned.
  return text.rfind(prefix, 0) == 0;
}

// Sets each optional argument, so that both roads have something to carry over. Method 0 is
// expected as "S256" and integration type 1 as "1"; the customSchemeParam text is a marker that
// must not show up in the page's address.
auth::AuthorizationArgs SampleArgs() {
  auth::AuthorizationArgs args;
  args.clientId = 1234;
  args.scopes = "openid sdk.social_layer";
  args.nonce = "n-1";
  args.codeChallenge = auth::AuthorizationCodeChallenge{0, "challenge-text"};
  args.integrationType = 1;
  args.customSchemeParam = "never-sent";
  return args;
}

// An authentication client on a harness loop, talking to the fake service, with a desktop-app
// link that looks for the app in a fresh folder (empty unless a test starts a fake app there)
// and a fake default handler that records the pages it is asked to open.
class AuthenticationClientTest : public ::testing::Test {
 protected:
  AuthenticationClientTest() {
    harness_.run([this] {
      rpc::ManagerOptions options;
      // Answers for XDG_RUNTIME_DIR alone and reports other variables as unset, so the link looks
      // for sockets in the test's own folder and cannot find a real desktop app on the machine.
      options.environment = [this](const char* name) -> const char* {
        return std::string(name) == "XDG_RUNTIME_DIR" ? folder_.Path().c_str() : nullptr;
      };
      rpc_ = rpc::Manager::Create(harness_.loop(), options);
      auth_ = AuthenticationClient::Create(harness_.client(), harness_.loop(), fake_.api_base(),
                                           kWebBase);
      auth_->SetRpcManager(rpc_);
    });
  }
  ~AuthenticationClientTest() override {
    // Released on the loop thread, where the client's callbacks run and its timer and receiver
    // live. The client goes before the link it uses.
    harness_.run([this] {
      auth_.reset();
      rpc_.reset();
    });
  }

  template <typename F>
  auto OnLoop(F&& work) {
    return velmora_fakes::OnLoop(*harness_.loop(), std::forward<F>(work));
  }

  // Called from the test thread, as Authorize blocks until the loop has run it. The callback
  // appends on the loop thread, so outcomes_ needs no lock.
  void Authorize(auth::AuthorizationArgs args = SampleArgs()) {
    auth_->Authorize(
        std::move(args), 4321,
        [this](ClientResult result, std::string code, std::string redirectUri) {
          outcomes_.push_back({std::move(result), std::move(code), std::move(redirectUri)});
        });
  }
  std::vector<AuthorizeOutcome> Outcomes() {
    // Returns a copy made on the loop thread, which the test can inspect while later callbacks
    // append.
    return OnLoop([this] { return outcomes_; });
  }
  bool WaitForOutcomes(size_t count) {
    return WaitOnLoop(*harness_.loop(), kWait, [&] { return outcomes_.size() >= count; });
  }
  // The n-th page the fake handler was asked to open (waits for it).
  std::string OpenedPage(size_t n) {
    // n counts from 0, so page 0 waits for one address. A timeout fails the test without stopping
    // it and gives an empty string, which the callers' own checks then report.
    EXPECT_TRUE(opener_.WaitForUrls(n + 1, kWait));
    const std::vector<std::string> urls = opener_.Urls();
    return urls.size() > n ? urls[n] : std::string();
  }
  AuthenticationClient::AuthorizeState State() {
    return OnLoop([this] { return auth_->GetAuthorizeState(); });
  }

  // Makes the asynchronous call look like a plain one: starts it on the loop, then waits for the
  // callback to fill outcome. After a timeout the default TokenOutcome is returned.
  TokenOutcome GetToken(std::string form) {
    std::optional<TokenOutcome> outcome;
    OnLoop([&] {
      auth_->GetToken(
          std::move(form), [&outcome](ClientResult r, std::string a, std::string f,
                                      auth::AuthorizationTokenType t, int32_t e, std::string s) {
            outcome = TokenOutcome{std::move(r), std::move(a), std::move(f), t, e, std::move(s)};
          });
    });
    EXPECT_TRUE(WaitOnLoop(*harness_.loop(), kWait, [&] { return outcome.has_value(); }));
    return outcome.value_or(TokenOutcome{});
  }

  // Members are built in this order and destroyed in reverse: the trust setting and the fake
  // service exist before the harness that talks to them and go after it.
  test_support::ScopedTrust trust_;
  discord_fake::DiscordFake fake_;
  velmora_fakes::TempFolder folder_;
  velmora_fakes::FakeUrlOpener opener_;
  velmora_fakes::ClientHarness harness_;
  std::shared_ptr<rpc::Manager> rpc_;
  std::shared_ptr<AuthenticationClient> auth_;
  std::vector<AuthorizeOutcome> outcomes_;  // loop thread
};

// No app listens in the folder, so the link fails and the flow falls back to the browser. The test
// then plays the browser, first with requests that must not count and then with the real redirect.
TEST_F(AuthenticationClientTest, BrowserRoadOpensThePageAndTakesTheCodeFromTheRedirect) {
  Authorize();
  const std::string page = OpenedPage(0);
  ASSERT_TRUE(StartsWith(page, std::string(kWebBase) + "/oauth2/authorize?")) << page;
  // The port is picked anew for each receiver, so the test learns it from the page, as a browser
  // would.
  const std::string redirectUri = QueryValue(page, "redirect_uri");
  const int port = LoopbackPort(redirectUri);
  ASSERT_GT(port, 0) << page;
  EXPECT_EQ(QueryValue(page, "client_id"), "1234");
  EXPECT_EQ(QueryValue(page, "scope"), "openid sdk.social_layer");
  EXPECT_EQ(QueryValue(page, "code_challenge"), "challenge-text");
  EXPECT_EQ(QueryValue(page, "code_method"), "S256");
  EXPECT_EQ(page.find("never-sent"), std::string::npos);
  const std::string state = QueryValue(page, "state");
  EXPECT_EQ(state.size(), 86u);
  // The handler records the page slightly before the loop sets Waiting. State() runs as a loop
  // task of its own, so it comes after that step has finished.
  EXPECT_EQ(State(), AuthenticationClient::AuthorizeState::Waiting);

  // Any local process can reach the receiver: a wrong or missing state gets the failure page
  // and leaves the flow waiting for the real redirect.
  for (const char* target :
       {"/callback?code=evil&state=wrong", "/callback?error=access_denied", "/callback"}) {
    // The three targets cover a wrong state, an error without a state and a request with no query
    // at all. An unmatched error must not end the flow either.
    const std::string reply = LoopbackGet(port, target);
    EXPECT_TRUE(StartsWith(reply, "HTTP/1.1 302 Found\r\n")) << reply;
    EXPECT_NE(reply.find("Location: https://discord.com/oauth2/error\r\n"), std::string::npos);
  }
  // A path other than "/callback" gets a plain 404 and no redirect.
  EXPECT_TRUE(StartsWith(LoopbackGet(port, "/"), "HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(Outcomes().empty());

  const std::string reply = LoopbackGet(port, "/callback?code=the-code&state=" + state);
  EXPECT_NE(reply.find("Location: https://discord.com/oauth2/authorized\r\n"), std::string::npos)
      << reply;
  ASSERT_TRUE(WaitForOutcomes(1));
  const AuthorizeOutcome outcome = Outcomes()[0];
  EXPECT_TRUE(outcome.result.successful);
  EXPECT_EQ(outcome.code, "the-code");
  // The callback must receive the exact URI the page carried, port included, because the token
  // exchange repeats it.
  EXPECT_EQ(outcome.redirectUri, redirectUri);
  EXPECT_EQ(State(), AuthenticationClient::AuthorizeState::Idle);
  // One accepted redirect closes the receiver, so the port no longer takes connections.
  EXPECT_FALSE(velmora_fakes::LoopbackAccepts(port));
  // Authorization alone makes no API request; exchanging the code is the caller's separate step.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AuthenticationClientTest, DeniedRedirectFailsWithTheServicesError) {
  Authorize();
  const std::string page = OpenedPage(0);
  const int port = LoopbackPort(QueryValue(page, "redirect_uri"));
  // The state is the right one here, so the error counts and ends the flow. The code sent along
  // with it is still passed to the callback.
  const std::string reply =
      LoopbackGet(port, "/callback?error=access_denied&code=c&state=" + QueryValue(page, "state"));
  EXPECT_NE(reply.find("Location: https://discord.com/oauth2/error\r\n"), std::string::npos);
  ASSERT_TRUE(WaitForOutcomes(1));
  const AuthorizeOutcome outcome = Outcomes()[0];
  EXPECT_EQ(outcome.result.type, ErrorType::AuthorizationFailed);
  EXPECT_EQ(outcome.result.error, "access_denied");
  EXPECT_FALSE(outcome.result.successful);
  EXPECT_EQ(outcome.code, "c");
}

// While the first flow waits, a second one keeps the port but gets a new state. The redirect of
// the first is then refused, and the abort reports to the second flow's callback alone.
TEST_F(AuthenticationClientTest, SecondFlowReusesTheReceiverAndAbortEndsIt) {
  Authorize();
  const std::string first = OpenedPage(0);
  Authorize();  // replaces the first flow's callback without calling it
  const std::string second = OpenedPage(1);
  const int port = LoopbackPort(QueryValue(first, "redirect_uri"));
  EXPECT_EQ(LoopbackPort(QueryValue(second, "redirect_uri")), port);
  EXPECT_NE(QueryValue(first, "state"), QueryValue(second, "state"));
  // Only the latest flow's state is accepted.
  LoopbackGet(port, "/callback?code=old&state=" + QueryValue(first, "state"));
  EXPECT_TRUE(Outcomes().empty());

  auth_->AbortAuthorize();
  // No wait is needed: AbortAuthorize returns after the loop has run it, callback included.
  ASSERT_EQ(Outcomes().size(), 1u);
  EXPECT_EQ(Outcomes()[0].result.type, ErrorType::Aborted);
  EXPECT_EQ(Outcomes()[0].result.error, "authorize aborted");
  // An abort reports the fixed default URI, not the one with the port that this flow had opened.
  EXPECT_EQ(Outcomes()[0].redirectUri, AuthenticationClient::kDefaultRedirectUri);
  EXPECT_EQ(State(), AuthenticationClient::AuthorizeState::Idle);
  EXPECT_FALSE(velmora_fakes::LoopbackAccepts(port));

  auth_->AbortAuthorize();  // nothing running: nothing to call
  EXPECT_EQ(Outcomes().size(), 1u);
}

// The hook fails the first listen with -1 and lets the second one through. The failure has to
// reach the callback, and the failed receiver must not be taken for a usable one by the next flow.
TEST_F(AuthenticationClientTest, FailedListenIsReportedAndTheNextFlowListensAgain) {
  int listens = 0;  // loop thread
  OnLoop([&] {
    auth_->SetListenForTesting([&listens](auth::LoopbackRedirectServer& server) {
      return ++listens == 1 ? -1 : server.Listen();
    });
  });
  Authorize();
  ASSERT_TRUE(WaitForOutcomes(1));
  EXPECT_EQ(Outcomes()[0].result.type, ErrorType::NetworkError);
  EXPECT_EQ(Outcomes()[0].result.error, "unable to acquire open port for callback");
  EXPECT_EQ(Outcomes()[0].redirectUri, AuthenticationClient::kDefaultRedirectUri);
  EXPECT_EQ(State(), AuthenticationClient::AuthorizeState::Idle);
  // Without a port there is no redirect URI to offer, so no page may be opened.
  EXPECT_TRUE(opener_.Urls().empty());

  Authorize();
  const std::string page = OpenedPage(0);
  EXPECT_GT(LoopbackPort(QueryValue(page, "redirect_uri")), 0) << page;
  // Two listens: the one that failed and the one of the second flow. A count of 1 would mean that
  // the failed receiver had been kept.
  EXPECT_EQ(OnLoop([&] { return listens; }), 2);
  auth_->AbortAuthorize();
}

class DesktopAuthorizeTest : public AuthenticationClientTest {
 protected:
  // The app's socket sits at index 0 of the fixture's folder and is there before a test starts a
  // flow, so the link finds it and the desktop road is taken.
  DesktopAuthorizeTest() : app_(rpc::SocketPath(folder_.Path(), 0)) {
    app_.SetReadyUser(FakeDesktopApp::MakeUser(77, "desk"));
  }
  FakeDesktopApp app_;
};

TEST_F(DesktopAuthorizeTest, AppApprovesWithTheExactArguments) {
  // Approves whatever it is asked with the same code; the command's arguments are checked
  // afterwards from the app's record.
  app_.SetCommandHandler([](const Json::Value& command) -> std::optional<Json::Value> {
    Json::Value data(Json::objectValue);
    data["code"] = "desk-code";
    return FakeDesktopApp::ReplyTo(command, data);
  });
  Authorize();
  ASSERT_TRUE(WaitForOutcomes(1));
  const AuthorizeOutcome outcome = Outcomes()[0];
  EXPECT_TRUE(outcome.result.successful);
  EXPECT_EQ(outcome.code, "desk-code");
  // No receiver runs on this road, so the default URI without a port is reported.
  EXPECT_EQ(outcome.redirectUri, "http://127.0.0.1/callback");

  const auto commands = app_.Commands("AUTHORIZE");
  ASSERT_EQ(commands.size(), 1u);
  Json::Value expected(Json::objectValue);
  expected["client_id"] = "1234";
  expected["pid"] = 4321;
  expected["scope"] = "openid sdk.social_layer";
  expected["response_type"] = "code";
  expected["nonce"] = "n-1";
  expected["code_challenge"] = "challenge-text";
  expected["code_method"] = "S256";
  expected["integration_type"] = "1";
  // The whole object is compared, so an extra or missing argument fails the test as well as a
  // wrong value.
  EXPECT_EQ(commands[0].json["args"], expected) << commands[0].payload;
  EXPECT_TRUE(opener_.Urls().empty());
}

// Holds back the app's replies so that the test can choose the moment and content of each: a
// refusal, a "still waiting" and an approval that comes after an abort.
TEST_F(DesktopAuthorizeTest, ErrorRepliesAndAbort) {
  std::vector<Json::Value> pending;
  std::mutex mutex;
  std::condition_variable stored;
  app_.SetCommandHandler([&](const Json::Value& command) -> std::optional<Json::Value> {
    // Other commands, such as the PING below, are answered at once; "AUTHORIZE" is stored and gets
    // no reply until the test sends one.
    if (command["cmd"] != "AUTHORIZE") {
      return FakeDesktopApp::ReplyTo(command, Json::Value(Json::objectValue));
    }
    std::lock_guard lock(mutex);
    pending.push_back(command);
    stored.notify_all();
    return std::nullopt;
  });
  // The app lists a command before its handler runs, so the wait is for the handler's own entry.
  auto pendingCommand = [&](size_t n) {
    // The handler runs on another thread than the test, so the list is guarded by the mutex and
    // the wait ends when entry n has been stored.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(stored.wait_for(lock, kWait, [&] { return pending.size() > n; }));
    return pending.size() > n ? pending[n] : Json::Value();
  };

  Authorize();
  // An error code other than 4002 ends the flow, with the app's code and text carried into the
  // result.
  app_.SendMessage(FakeDesktopApp::ErrorReplyTo(pendingCommand(0), 5000, "User denied"));
  ASSERT_TRUE(WaitForOutcomes(1));
  EXPECT_EQ(Outcomes()[0].result.type, ErrorType::RpcError);
  EXPECT_EQ(Outcomes()[0].result.error, "User denied");
  EXPECT_EQ(Outcomes()[0].result.errorCode, 5000);
  EXPECT_EQ(Outcomes()[0].code, "");
  EXPECT_EQ(State(), AuthenticationClient::AuthorizeState::Idle);

  // 4002: the app still waits for the user; the flow goes on until it is aborted.
  Authorize();
  app_.SendMessage(FakeDesktopApp::ErrorReplyTo(pendingCommand(1), 4002, "waiting"));
  auto readBack = [this] {
    // A later request's reply shows that everything sent before it was read.
    OnLoop([this] {
      // The PING's callback adds an empty outcome, so it takes part in the counts: the refusal is
      // 1, the first PING 2, the abort 3 and the second PING 4.
      rpc_->Request("PING", Json::Value(Json::objectValue), std::nullopt,
                    [this](rpc::Response) { outcomes_.push_back({}); });
    });
  };
  readBack();
  ASSERT_TRUE(WaitForOutcomes(2));
  // The "waiting" reply has been read by now, and it neither called the callback nor changed the
  // state.
  EXPECT_EQ(State(), AuthenticationClient::AuthorizeState::Waiting);

  auth_->AbortAuthorize();
  ASSERT_EQ(Outcomes().size(), 3u);
  EXPECT_EQ(Outcomes()[2].result.type, ErrorType::Aborted);
  Json::Value data(Json::objectValue);
  data["code"] = "late";
  // Answers the command of the flow that was just aborted. It must not add an outcome, so the next
  // entry has to be the PING's.
  app_.SendMessage(FakeDesktopApp::ReplyTo(pendingCommand(1), data));
  readBack();
  ASSERT_TRUE(WaitForOutcomes(4));
  EXPECT_EQ(Outcomes()[3].code, "");  // the PING's, not a late approval
  EXPECT_EQ(Outcomes().size(), 4u);
}
// The code of the desktop road comes only from an app running under our own user id: a socket
// of another user in the folder is never asked, and the flow takes the browser road.
TEST_F(AuthenticationClientTest, DesktopAppOfAnotherUserIsNeverAskedToAuthorize) {
  // Switching to another user id takes root, so the test is skipped elsewhere instead of failing.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to listen as another user";
  }
  // The stranger listens at the same path where the link would look for the app.
  const pid_t stranger = velmora_fakes::ListenAsAnotherUser({rpc::SocketPath(folder_.Path(), 0)});
  ASSERT_GT(stranger, 0);
  Authorize();
  // The opened page is the evidence: it appears only when the link has refused the socket and the
  // flow has changed roads.
  const std::string page = OpenedPage(0);
  velmora_fakes::StopListener(stranger);
  EXPECT_TRUE(StartsWith(page, std::string(kWebBase) + "/oauth2/authorize?")) << page;
  auth_->AbortAuthorize();
}

TEST_F(DesktopAuthorizeTest, AuthorizeRequestsOfTheAppReachTheCallbackWhileOneIsHeld) {
  int requests = 0;  // loop thread
  // Giving the link a client id makes it connect without any authorization running.
  OnLoop([this] { rpc_->SetClientId(1234); });
  ASSERT_TRUE(WaitOnLoop(*harness_.loop(), kWait,
                         [this] { return rpc_->GetStatus() == rpc::Manager::Status::Ready; }));
  // The fixture does not call OnRpcReady, so the subscription seen here comes from setting the
  // callback on a link that is already ready.
  auth_->SetAuthorizeRequestCallback([&requests] { ++requests; });
  ASSERT_TRUE(app_.WaitForCommands("SUBSCRIBE", 1, kWait));
  EXPECT_EQ(app_.Commands("SUBSCRIBE")[0].json["evt"], "AUTHORIZE_REQUEST");
  app_.Dispatch("AUTHORIZE_REQUEST", Json::Value(Json::objectValue));
  // The counter is compared on the loop thread, where the callback increments it.
  ASSERT_TRUE(WaitOnLoop(*harness_.loop(), kWait, [&] { return requests == 1; }));

  auth_->RemoveAuthorizeRequestCallback();
  ASSERT_TRUE(app_.WaitForCommands("UNSUBSCRIBE", 1, kWait));
  EXPECT_EQ(app_.Commands("UNSUBSCRIBE")[0].json["evt"], "AUTHORIZE_REQUEST");
}

// Covers the whole path of an exchange: the form must arrive unchanged although the client wipes
// its own copies, and the reply's members must reach the callback in the right places.
TEST_F(AuthenticationClientTest, TokenExchangeSendsAFormWithoutAuthorization) {
  const TokenOutcome outcome = GetToken("client_id=1&code=abc&grant_type=authorization_code");
  EXPECT_TRUE(outcome.result.successful);
  EXPECT_EQ(outcome.access, "fake-access-1");
  EXPECT_EQ(outcome.refresh, "fake-refresh-1");
  EXPECT_EQ(outcome.type, auth::AuthorizationTokenType::Bearer);
  EXPECT_EQ(outcome.expiresIn, 604800);
  EXPECT_EQ(outcome.scopes, "openid sdk.social_layer");
  const auto request = fake_.wait_for_request("POST", "/oauth2/token");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "client_id=1&code=abc&grant_type=authorization_code");
  EXPECT_EQ(request->raw.header("Content-Type"), "application/x-www-form-urlencoded");
  // The fake gives "" for a header that was not sent; the form itself identifies the client.
  EXPECT_EQ(request->raw.header("Authorization"), "");
}

// Runs refusals and malformed successes through the same call. Each must give an unsuccessful
// result that keeps the HTTP status, even 200, and must leave both token strings empty.
TEST_F(AuthenticationClientTest, TokenFailuresCarryNoTokens) {
  struct Case {
    discord_fake::HttpReply reply;
    ErrorType type;
    int32_t status;
    std::string error;
  };
  const std::string noToken = "The token reply carries no valid access token.";
  const std::vector<Case> cases = {
      {discord_fake::json_error(400, 50035, "Invalid Form Body"), ErrorType::HttpError, 400,
       "Invalid Form Body"},
      {discord_fake::rate_limited(3), ErrorType::HttpError, 429, "You are being rate limited."},
      // The token endpoint refuses in the OAuth form, and its words are kept.
      {Reply(400, R"({"error":"invalid_grant","error_description":"Invalid \"refresh_token\"."})"),
       ErrorType::HttpError, 400, R"(invalid_grant: Invalid "refresh_token".)"},
      // A success without a token is no success.
      {Reply(200, "{\"token_type\":\"Bearer\"}"), ErrorType::HttpError, 200, noToken},
      {Reply(200, "not json", "text/plain"), ErrorType::HttpError, 200, noToken},
      {Reply(200, "{\"access_token\":\"\",\"token_type\":\"Bearer\"}"), ErrorType::HttpError, 200,
       noToken},
  };
  for (const Case& c : cases) {
    // Each case installs its reply for the same endpoint before the call it is meant for.
    fake_.route("POST", "/oauth2/token", c.reply);
    const TokenOutcome outcome = GetToken("grant_type=refresh_token&refresh_token=r");
    EXPECT_FALSE(outcome.result.successful) << c.reply.body;
    EXPECT_EQ(outcome.result.type, c.type) << c.reply.body;
    EXPECT_EQ(outcome.result.status, c.status) << c.reply.body;
    EXPECT_EQ(outcome.result.error, c.error) << c.reply.body;
    // The text must also survive into ToString(), the form that ends up in messages.
    EXPECT_NE(outcome.result.ToString().find(c.error), std::string::npos) << c.reply.body;
    EXPECT_EQ(outcome.access, "");
    EXPECT_EQ(outcome.refresh, "");
  }
  fake_.route("POST", "/oauth2/token",
              Reply(200, "{\"access_token\":\"a\",\"token_type\":\"bearer\"}"));
  const TokenOutcome lower = GetToken("x=1");
  EXPECT_TRUE(lower.result.successful);
  // The token type is matched by exact case: "bearer" is not "Bearer" and gives User. The missing
  // lifetime is reported as 0, not as the helper's default of -1.
  EXPECT_EQ(lower.type, auth::AuthorizationTokenType::User);
  EXPECT_EQ(lower.expiresIn, 0);
}

TEST_F(AuthenticationClientTest, RevokeAndTokenInformation) {
  std::optional<ClientResult> revoked;
  OnLoop([&] {
    auth_->RevokeToken(99, "tok en", [&](ClientResult result) { revoked = std::move(result); });
  });
  ASSERT_TRUE(WaitOnLoop(*harness_.loop(), kWait, [&] { return revoked.has_value(); }));
  EXPECT_TRUE(revoked->successful);
  const auto revoke = fake_.wait_for_request("POST", "/oauth2/token/revoke");
  ASSERT_TRUE(revoke);
  // The space in the token is sent as %20, which shows that the value is encoded for the form.
  EXPECT_EQ(revoke->body, "client_id=99&token=tok%20en");
  EXPECT_EQ(revoke->raw.header("Authorization"), "");

  fake_.route("GET", "/oauth2/@me",
              Reply(200,
                    "{\"expires\":\"2030-01-01T01:00:00+00:00\","
                    "\"scopes\":[\"openid\",\"sdk.social_layer\"]}"));
  OnLoop([this] {
    auth_->SetClockForTesting([] {
      // The clock is fixed one hour before the "expires" of the reply above, so the seconds left
      // are exactly 3600 however slowly the test runs.
      return std::chrono::system_clock::from_time_t(1893456000);  // 2030-01-01T00:00:00Z
    });
  });
  struct Info {
    int32_t seconds;
    std::string scopes;
  };
  // Waits for the callback and returns what it got. A callback that never came gives -1 seconds,
  // which differs from the 0 of an empty or refused token.
  auto tokenInfo = [&](std::string token) {
    std::optional<Info> info;
    OnLoop([&] {
      auth_->GetTokenInfo(std::move(token), [&](int32_t s, std::string scopes) {
        info = Info{s, scopes};
      });
    });
    EXPECT_TRUE(WaitOnLoop(*harness_.loop(), kWait, [&] { return info.has_value(); }));
    return info.value_or(Info{-1, ""});
  };
  const Info info = tokenInfo("Bearer abc");
  EXPECT_EQ(info.seconds, 3600);
  EXPECT_EQ(info.scopes, "openid sdk.social_layer");
  const auto me = fake_.wait_for_request("GET", "/oauth2/@me");
  ASSERT_TRUE(me);
  // The token already had its prefix, which must not be doubled.
  EXPECT_EQ(me->raw.header("Authorization"), "Bearer abc");
  EXPECT_EQ(tokenInfo("").seconds, 0);  // no request for an empty token

  fake_.route("GET", "/oauth2/@me", discord_fake::json_error(401, 0, "401: Unauthorized"));
  const Info refused = tokenInfo("abc");
  // A refused token looks like an expired one to the caller: no seconds left and no scopes.
  EXPECT_EQ(refused.seconds, 0);
  EXPECT_EQ(refused.scopes, "");
  // The bare "abc" of this call was given the prefix.
  EXPECT_EQ(fake_.requests().back().raw.header("Authorization"), "Bearer abc");
}

// The prefix is recognised by exact case, so "bearer abc" gets a second one. An empty token stays
// empty instead of becoming a lone "Bearer ", and a User token is left as it is.
TEST(AuthorizationTokenTest, BearerPrefixRules) {
  using auth::AuthorizationTokenType;
  EXPECT_EQ(MaybePrefixTokenWithType(AuthorizationTokenType::Bearer, "abc"), "Bearer abc");
  EXPECT_EQ(MaybePrefixTokenWithType(AuthorizationTokenType::Bearer, "Bearer abc"), "Bearer abc");
  EXPECT_EQ(MaybePrefixTokenWithType(AuthorizationTokenType::Bearer, "bearer abc"),
            "Bearer bearer abc");
  EXPECT_EQ(MaybePrefixTokenWithType(AuthorizationTokenType::Bearer, ""), "");
  EXPECT_EQ(MaybePrefixTokenWithType(AuthorizationTokenType::User, "abc"), "abc");
}

TEST(ExpiryDelayTest, TenMinutesEarlyWithoutOverflow) {
  EXPECT_EQ(AuthenticationClient::ExpiryDelayMilliseconds(3600), 3000000u);
  EXPECT_EQ(AuthenticationClient::ExpiryDelayMilliseconds(601), 1000u);
  EXPECT_EQ(AuthenticationClient::ExpiryDelayMilliseconds(600), 0u);
  EXPECT_EQ(AuthenticationClient::ExpiryDelayMilliseconds(1), 0u);
  // 3000000 s is 3000000000 ms, beyond the signed 32-bit maximum of 2147483647. Arithmetic done in
  // 32 bits would fail here and in the next check.
  EXPECT_EQ(AuthenticationClient::ExpiryDelayMilliseconds(3000000), 2999400000u);
  EXPECT_EQ(AuthenticationClient::ExpiryDelayMilliseconds(std::numeric_limits<int32_t>::max()),
            2147483647000u - 600000u);
}

// Runs on the real loop clock, so the time left is checked as a range. Arming, stopping and firing
// are each observed through ExpiryTimerDueIn.
TEST_F(AuthenticationClientTest, ExpiryTimerArmsStopsAndFires) {
  int fired = 0;  // loop thread
  OnLoop([&] {
    auth_->SetCurrentTokenExpirationCallback([&fired] { ++fired; });
    auth_->SetCurrentTokenExpiresIn(3600);
  });
  const std::optional<uint64_t> due = OnLoop([this] { return auth_->ExpiryTimerDueIn(); });
  ASSERT_TRUE(due);
  // An hour less the ten minutes of lead is 3000000 ms; the lower bound allows 10 s between arming
  // and reading.
  EXPECT_GT(*due, 2990000u);
  EXPECT_LE(*due, 3000000u);

  OnLoop([this] { auth_->SetCurrentTokenExpiresIn(0); });
  EXPECT_FALSE(OnLoop([this] { return auth_->ExpiryTimerDueIn(); }));

  // 300 s gives a delay of 0, and with no earlier notice nothing holds it back, so it fires at
  // once.
  OnLoop([this] { auth_->SetCurrentTokenExpiresIn(300); });  // already inside the lead time
  ASSERT_TRUE(WaitOnLoop(*harness_.loop(), kWait, [&] { return fired == 1; }));
  // The timer is released when it fires, so none is reported until a new lifetime is set.
  EXPECT_FALSE(OnLoop([this] { return auth_->ExpiryTimerDueIn(); }));
}

// Token information saying that `seconds` remain from the moment the fake answers.
discord_fake::HttpReply ExpiringIn(int64_t seconds) {
  // Computed when the fake answers, not when the route is set, so each refresh gets a new time.
  // Whole seconds are enough, as the lifetimes used here are far from the ten-minute limit.
  const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() +
                                                              std::chrono::seconds(seconds));
  // The text is 25 characters long plus its terminator. gmtime gives UTC, which matches the fixed
  // "+00:00".
  char expires[32];
  std::strftime(expires, sizeof(expires), "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&at));
  return Reply(200, std::string(R"({"expires":")") + expires + R"(","scopes":["openid"]})");
}

// A service that keeps handing out tokens about to expire. On each notice the caller refreshes
// and installs the new token, whose information arms the timer again (what the client's token
// update does): the notices come spaced, with a back-off, never in a loop. Time is the loop
// clock's, moved by hand.
TEST_F(AuthenticationClientTest, NoticesOfTokensThatKeepExpiringSoonAreSpaced) {
  // What the service says a new token has left, in seconds.
  auto lifetime = std::make_shared<std::atomic<int64_t>>(300);
  fake_.route("GET", "/oauth2/@me",
              [lifetime](const discord_fake::RecordedRequest&) { return ExpiringIn(*lifetime); });
  struct Counts {
    int notices = 0;
    int armed = 0;  // token information answered and the timer re-armed
  };
  auto counts = std::make_shared<Counts>();  // loop thread
  // This clock drives the timer only; token information is still measured against the system
  // clock. That does no harm to the exact numbers, since a token with about 300 s left gives a
  // delay of 0 anyway.
  auto clock = std::make_shared<discord_fake::ManualClock>();
  // Holds the client weakly because the expiration callback stored in the client contains this
  // function; a shared pointer would make the client keep itself alive.
  auto install = [weak = std::weak_ptr<AuthenticationClient>(auth_), counts] {
    if (auto self = weak.lock()) {
      self->GetTokenInfo("tok", [weak, counts](int32_t seconds, std::string) {
        if (auto self = weak.lock()) {
          self->SetCurrentTokenExpiresIn(seconds);
          // Counted after the timer is armed, so whoever sees the new count also finds the timer
          // it stands for.
          ++counts->armed;
        }
      });
    }
  };
  OnLoop([&] {
    // Replaced before the first timer is armed, so no due time is ever measured on two different
    // clocks.
    auth_->SetLoopClockForTesting(clock);
    auth_->SetCurrentTokenExpirationCallback([counts, install] {
      ++counts->notices;
      install();
    });
    install();
  });
  auto armedFor = [&](int armings) -> std::optional<uint64_t> {
    // Waits for the given number of armings, because the refresh passes through a real HTTP
    // request, and then reads the timer. The manual clock stands still meanwhile, so the value is
    // exact.
    EXPECT_TRUE(WaitOnLoop(*harness_.loop(), kWait, [&] { return counts->armed == armings; }));
    return OnLoop([this] { return auth_->ExpiryTimerDueIn(); });
  };
  auto advance = [&](uint64_t milliseconds) {
    OnLoop([&] { clock->advance(milliseconds); });
    return OnLoop([&] { return counts->notices; });
  };

  // The first notice comes at once; then 30 s, doubled each time, up to ten minutes.
  const uint64_t spacing[] = {0, 30000, 60000, 120000, 240000, 480000, 600000, 600000};
  for (int i = 0; i < static_cast<int>(std::size(spacing)); ++i) {
    // The first timer has no earlier notice and is due at once. The second is held to 30000, and
    // each held notice doubles the spacing until 480000 would give 960000 and is cut to 600000.
    ASSERT_EQ(armedFor(i + 1), spacing[i]) << "notice " << i + 1;
    if (spacing[i] > 0) {
      // One millisecond short of the spacing nothing may fire; the last millisecond below brings
      // the notice.
      ASSERT_EQ(advance(spacing[i] - 1), i);
    }
    ASSERT_EQ(advance(spacing[i] > 0 ? 1 : 0), i + 1);
  }

  // A token that lives long enough is noticed ten minutes before it ends, and clears the back-off.
  const int notices = static_cast<int>(std::size(spacing));
  // The eighth notice has led to one more refresh with a short token, still at the ceiling.
  ASSERT_EQ(armedFor(notices + 1), 600000u);
  *lifetime = 7 * 24 * 3600;
  // The lifetime was raised before this step, so the refresh that this notice starts already
  // receives the week-long token.
  ASSERT_EQ(advance(600000), notices + 1);
  const std::optional<uint64_t> week = armedFor(notices + 2);
  ASSERT_TRUE(week);
  // A week is 604800 s, and less the lead of 600 s the timer stands at about 604200 s. The bound
  // of 604100 s leaves room for the time the test takes.
  EXPECT_GT(*week, uint64_t{7 * 24 * 3600 - 700} * 1000);
  *lifetime = 300;
  OnLoop(install);
  // The last notice lies at the clock's present time and the long token has put the spacing back
  // to its floor, so a short token now waits 30000 and not 600000.
  EXPECT_EQ(armedFor(notices + 3), 30000u);

  OnLoop([this] {
    // Clears the callback and then the timer, so no further refresh starts while the fixture is
    // taken down.
    auth_->SetCurrentTokenExpirationCallback(nullptr);
    auth_->SetCurrentTokenExpiresIn(0);
  });
}

}  // namespace
}  // namespace discord
