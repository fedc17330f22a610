/*
 * Runs ApiClient against a scripted server and checks the bytes sent, the responses handed back
 * and the log lines. The fixture builds and releases its client on the harness loop, records the
 * requests the server reads and answers them with reply_. Call starts one request on the loop and
 * waits for its response, after which LastRequest shows what the server received.
 */
#include "websocket/api_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "velmora_fakes/client_harness.h"
#include "velmora_fakes/log_capture.h"
#include "velmora_fakes/scripted_server.h"

namespace discord {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using velmora_fakes::ClientHarness;
using velmora_fakes::Peer;
using velmora_fakes::ReceivedRequest;
using velmora_fakes::ScriptedServer;

class ApiClientTest : public ::testing::Test {
 protected:
  ApiClientTest()
      : server_([this](Peer& peer) {
          ReceivedRequest request;
          if (!peer.read_request(&request)) return;
          {
            // Recorded before the reply is written, so the request is already there for
            // LastRequest once Call has its response. The lock covers only the recording.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
          }
          peer.write(reply_);
        }) {
    harness_.run([this] {
      api_ = std::make_unique<ApiClient>(harness_.client(), server_.base_url() + "/api/v9");
    });
  }
  ~ApiClientTest() override {
    // Released on the loop, where the client was built, before the other members are destroyed.
    harness_.run([this] { api_.reset(); });
  }

  // Runs `call` on the loop with a callback and waits for the one response.
  http::HttpResponse Call(std::function<void(ApiClient&, ApiClient::ResponseCallback)> call) {
    // The callback holds its own share of the counter, so a second call would find it valid and
    // skip the promise, whose set_value throws when used twice.
    auto calls = std::make_shared<int>(0);
    std::promise<http::HttpResponse> promise;
    harness_.run([&] {
      call(*api_, [&, calls](http::HttpResponse response) {
        if (++*calls == 1) promise.set_value(std::move(response));
      });
    });
    std::future<http::HttpResponse> future = promise.get_future();
    EXPECT_TRUE(velmora_fakes::arrives(future));
    return future.get();
  }

  // Returns a copy, so the caller reads it without the lock; a default request stands for "none
  // received yet".
  ReceivedRequest LastRequest() {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? ReceivedRequest{} : requests_.back();
  }

  std::string reply_ =
      velmora_fakes::http_response(200, "{\"id\":\"1\"}\n", "Content-Type: application/json\r\n");
  std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  // Declared after reply_, mutex_ and requests_, which its handler uses: they are built before the
  // server and destroyed after it.
  ScriptedServer server_;
  ClientHarness harness_;
  std::unique_ptr<ApiClient> api_;
};

// Compares whole bodies: without metadata the member is missing, not empty, and the newline that
// ends the JSON text counts towards Content-Length.
TEST_F(ApiClientTest, DirectMessageWireBytes) {
  struct Case {
    std::map<std::string, std::string> metadata;
    std::string body;
  };
  const std::vector<Case> cases = {
      {{}, "{\"content\":\"hi\"}\n"},
      {{{"a", "b"}}, "{\"content\":\"hi\",\"metadata\":{\"a\":\"b\"}}\n"},
  };
  for (const Case& c : cases) {
    const http::HttpResponse response = Call([&](ApiClient& api, auto callback) {
      api.SendUserMessage(123, "hi", c.metadata, std::move(callback));
    });
    EXPECT_EQ(response.Status(), 200);
    const ReceivedRequest request = LastRequest();
    EXPECT_EQ(request.request_line(), "POST /api/v9/users/123/messages HTTP/1.1");
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }
  // Pins the expected texts themselves: 16 characters of JSON and a newline make 17, and the
  // metadata member adds 21 more.
  EXPECT_EQ(cases[0].body.size(), 17u);
  EXPECT_EQ(cases[1].body.size(), 38u);
}

TEST_F(ApiClientTest, AuthorizationFollowsTheValueSetBeforeEachRequest) {
  // A new client holds an empty authorization value and the body defaults to null, so none of the
  // three headers is expected.
  Call([](ApiClient& api, auto callback) { api.ExecuteRequest("GET", "/gateway", callback); });
  EXPECT_THAT(LastRequest().head, Not(HasSubstr("Authorization")));
  EXPECT_EQ(LastRequest().header("Content-Length"), "");
  EXPECT_EQ(LastRequest().header("Content-Type"), "");

  Call([](ApiClient& api, auto callback) {
    api.SetAuthorization("Bearer secret-token");
    api.ExecuteRequest("GET", "/gateway?v=9", callback);
    // Too late for the request already built.
    api.SetAuthorization("Bearer other");
  });
  // The query travels as part of the path text and follows the base path into the request line.
  EXPECT_EQ(LastRequest().request_line(), "GET /api/v9/gateway?v=9 HTTP/1.1");
  EXPECT_EQ(LastRequest().header("Authorization"), "Bearer secret-token");
}

TEST_F(ApiClientTest, EveryOutcomeReachesTheCallbackAndFailuresAreLogged) {
  velmora_fakes::LogCapture log;

  // Replaced before the call, so the server answers the next request with it.
  reply_ = velmora_fakes::http_response(400, "{\"message\":\"bad\",\"code\":50035}",
                                        "Content-Type: application/json\r\n");
  const http::HttpResponse rejected = Call(
      [](ApiClient& api, auto callback) { api.SendUserMessage(7, "x", {}, std::move(callback)); });
  EXPECT_EQ(rejected.Status(), 400);
  EXPECT_EQ(rejected.GetBodyAsString(), "{\"message\":\"bad\",\"code\":50035}");

  // The port is a service name that does not resolve, so this request fails before any server is
  // reached.
  std::unique_ptr<ApiClient> unreachable;
  harness_.run([&] {
    unreachable =
        std::make_unique<ApiClient>(harness_.client(), "http://localhost:no-such-service/api/v9");
  });
  // The fixture's own client is ignored here; only Call's loop and its waiting are used.
  const http::HttpResponse failed = Call([&](ApiClient&, auto callback) {
    unreachable->SendUserMessage(7, "x", {}, std::move(callback));
  });
  harness_.run([&] { unreachable.reset(); });
  EXPECT_EQ(failed.Status(), 0);
  EXPECT_EQ(failed.Error(), "Host resolution failed");

  // Both lines are present by now, since each is logged before its callback runs.
  const std::vector<std::string> lines = log.lines();
  // The two blanks after "Error:" come from the empty error text of a reply that did arrive.
  EXPECT_THAT(
      lines,
      Contains(HasSubstr("POST to " + server_.base_url() +
                         "/api/v9/users/7/messages failed. Error:  HTTPStatus: 400 ResponseBody: "
                         "{\"message\":\"bad\",\"code\":50035}")));
  EXPECT_THAT(lines,
              Contains(HasSubstr("POST to http://localhost:no-such-service/api/v9/users/7/messages "
                                 "failed. Error: Host resolution failed HTTPStatus: 0 "
                                 "ResponseBody: ")));
}

}  // namespace
}  // namespace discord
