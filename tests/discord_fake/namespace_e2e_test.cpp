// The library with its shipped service addresses, against the Discord fake answering for the
// service's real host names inside a private network namespace (run_in_namespace.sh).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discord_fake/discord_fake.h"
#include "discord_fake/discord_pki.h"
#include "discord_fake/ready_payloads.h"
#include "discord_fake/shipped_addresses.h"
#include "velmora_fakes/client_harness.h"
#include "websocket/api_client.h"
#include "websocket/gateway_socket.h"
#include "websocket/service_addresses.h"
#include "websocket/websocket_client_websocketpp.h"

namespace discord_fake {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Event log shared between the callbacks that append and the test body that reads. Each access
// takes the mutex, and all() hands out a copy so that no reference into the vector escapes the
// lock.
class Reports {
 public:
  void add(const std::string& what) {
    std::lock_guard lock(mutex_);
    reports_.push_back(what);
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // Polls every 5 ms, holding the mutex only while copying, so add() is not blocked for the whole
  // wait. Entries are never removed, so `count` is a total since the start: a second "ready" is
  // awaited with 2, as 1 would be satisfied by the first. The list is checked before the deadline,
  // so a last look follows the final sleep.
  bool wait_for(const std::string& what, size_t count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + discord_fake::kPatience;
    while (true) {
      const std::vector<std::string> now = all();
      if (static_cast<size_t>(std::count(now.begin(), now.end(), what)) >= count) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

TEST(NamespaceEndToEndTest, TheShippedAddressesReachTheServiceFromGatewayLookupToResume) {
  if (!inside_private_namespace()) {
    GTEST_SKIP() << "runs only inside tests/discord_fake/run_in_namespace.sh";
  }
  // Before any thread starts: the HTTP and WebSocket clients trust this CA only.
  setenv("SSL_CERT_FILE", discord_service_pki().ca_certificate.c_str(), 1);
  discord::ResetServiceAddresses();
  const discord::ServiceAddresses defaults = discord::CurrentServiceAddresses();
  ASSERT_EQ(defaults.apiBase, "https://discord.com/api/v9");

  const std::unique_ptr<DiscordFake> started = start_at_shipped_addresses();
  DiscordFake& fake = *started;
  ReadyContent content;
  // The path sets this address apart from the one "GET /gateway" gives, so the recorded requests
  // show which of the two a connection used.
  content.resume_gateway_url = "wss://gateway.discord.gg/resume";
  fake.configure_gateway([&](GatewaySettings& s) { s.ready = make_ready(content); });

  velmora_fakes::ClientHarness harness;
  Reports reports;
  std::shared_ptr<discord::ApiClient> api;
  std::shared_ptr<discord::GatewaySocket> socket;
  std::promise<std::string> gateway_url;
  harness.run([&] {
    api = std::make_shared<discord::ApiClient>(harness.client(), defaults.apiBase);
    api->ExecuteRequest("GET", "/gateway", [&](discord::http::HttpResponse response) {
      gateway_url.set_value(response.GetJson()["url"].asString());
    });
  });
  // Taking the future after the request has started is fine: a value already set stays in the
  // promise's shared state.
  std::future<std::string> url = gateway_url.get_future();
  ASSERT_TRUE(velmora_fakes::arrives(url));
  const std::string address = url.get();
  ASSERT_EQ(address, "wss://gateway.discord.gg");

  harness.run([&] {
    socket = std::make_shared<discord::GatewaySocket>(harness.loop(), api);
    socket->Init();
    // The callbacks are in place before Connect(), so no event of the connection can be missed.
    socket->SetReadyCallback([&] { reports.add("ready"); });
    socket->SetReconnectingCallback([&] { reports.add("reconnecting"); });
    socket->SetCloseCallback([&](uint16_t code) { reports.add("close " + std::to_string(code)); });
    socket->Connect(harness.client(), address, "e2e-token", "");
  });
  ASSERT_TRUE(reports.wait_for("ready"));
  // A lost connection resumes on the resume address after the first back-off wait.
  ASSERT_TRUE(fake.act([](GatewayConnection& c) { c.close(1001); }));
  ASSERT_TRUE(reports.wait_for("ready", 2));
  harness.run([&] { socket->Close(); });
  ASSERT_TRUE(reports.wait_for("close 1000"));
  // The exact list also rules out extras: the 1001 close shows up as "reconnecting" and not as
  // "close 1001", which leaves "close 1000" as the sole close.
  EXPECT_THAT(reports.all(), ElementsAre("ready", "reconnecting", "ready", "close 1000"));

  std::vector<std::string> seen;
  for (const RecordedRequest& request : fake.requests()) {
    seen.push_back(request.method + " " + request.raw.header("Host") + " " + request.path);
  }
  EXPECT_THAT(seen, ElementsAre("GET discord.com /api/v9/gateway",
                                "GET gateway.discord.gg /?v=9&encoding=json",
                                "GET gateway.discord.gg /resume/?v=9&encoding=json"));
  // Opcode 2 is Identify and 6 is Resume. Other frames, such as heartbeats, are left out since
  // their number depends on timing. One 2 followed by one 6 shows that the second connection asked
  // to continue the session instead of starting a new one.
  std::vector<int64_t> ops;
  for (const ReceivedFrame& frame : fake.frames()) {
    if (frame.op() == 2 || frame.op() == 6) ops.push_back(frame.op());
  }
  EXPECT_THAT(ops, ElementsAre(2, 6));
  // Both objects are released through the harness, as they were created and used, while it still
  // exists.
  harness.run([&] {
    socket.reset();
    api.reset();
  });
}

}  // namespace
}  // namespace discord_fake
