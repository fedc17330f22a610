/*
 * Drives the Discord fake over HTTP through a client harness, checking the built-in answers, two
 * replacements of one route and the fallback 404 in turn. The steps share one fake, so the replies
 * and the final record depend on their order.
 */
#include "discord_fake/discord_fake.h"

#include <gtest/gtest.h>

#include "velmora_fakes/client_harness.h"
#include "websocket/http_response.h"

namespace discord_fake {
namespace {

TEST(DiscordFakeTest, ServesItsRoutesAnswersOverridesAndRecordsEveryRequest) {
  test_support::ScopedTrust trust;
  DiscordFake fake;
  velmora_fakes::ClientHarness harness;

  discord::http::HttpResponse gateway = harness.fetch(fake.api_base() + "/gateway?v=9");
  ASSERT_EQ(gateway.Status(), 200);
  EXPECT_EQ(gateway.GetJson()["url"].asString(), fake.gateway_url());

  discord::http::HttpResponse sent =
      harness.fetch(fake.api_base() + "/users/2001/messages", "POST");
  ASSERT_EQ(sent.Status(), 200);
  // The first message takes the counter's starting id, so no other message may be posted to this
  // fake before this point.
  EXPECT_EQ(sent.GetJson()["id"].asString(), "1300000000000000000");

  fake.route("POST", "/users/{}/messages", rate_limited(2.5));
  const discord::ClientResult limited =
      harness.fetch(fake.api_base() + "/users/2001/messages", "POST").GetApiResult();
  EXPECT_EQ(limited.status, 429);
  EXPECT_FLOAT_EQ(limited.retryAfter, 2.5f);

  fake.route("POST", "/users/{}/messages", json_error(500, 0, "Internal Server Error"));
  const discord::ClientResult failed =
      harness.fetch(fake.api_base() + "/users/2001/messages", "POST").GetApiResult();
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.error, "Internal Server Error");

  EXPECT_EQ(harness.fetch(fake.api_base() + "/nowhere").Status(), 404);
  const std::vector<RecordedRequest> requests = fake.requests();
  // Replaced routes and the 404 are recorded too: one gateway request, three posts and one unknown
  // path make five.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].path, "/api/v9/gateway?v=9");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[4].route(), "/api/v9/nowhere");
}

}  // namespace
}  // namespace discord_fake
