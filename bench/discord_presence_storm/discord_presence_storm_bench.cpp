// A presence storm against the real bridge over the real library and the Discord fake: a session
// with 5,000 friends receives 20,000 PRESENCE_UPDATE dispatches (every friend changes four times),
// and a direct message is sent when half of them have gone out. Prints how long the message took
// from parvela_discord_bridge_send_text to its answer, beside its target (<= 1 s), and to the
// service on the way, then how long the bridge took to report the whole storm. Build without
// sanitizers to measure.
//
//   discord_presence_storm_bench
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench_target.h"
#include "bridge/parvela_discord_bridge.h"
#include "discord_fake/discord_fake.h"
#include "discord_fake/ready_payloads.h"
#include "support/test_pki.h"
#include "websocket/service_addresses.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFriends = 5000;
constexpr int kUpdates = 20000;
constexpr auto kSendTarget = std::chrono::seconds(1);
// How long the bench waits for anything before it reports what it saw.
constexpr auto kPatience = std::chrono::seconds(120);
const std::string kSendRequest = "storm-send";

// What the bridge reported: the user events of the storm, the friends count and when the
// message's answer came. Called on the bridge worker; kept cheap so as not to slow it.
class Events {
 public:
  static void on_event(void* context, int32_t kind, const uint8_t* json, size_t len) {
    auto* self = static_cast<Events*>(context);
    const std::string text(reinterpret_cast<const char*>(json), len);
    {
      std::lock_guard lock(self->mutex_);
      if (kind == PARVELA_DISCORD_BRIDGE_EVENT_USER) ++self->user_events_;
      if (kind == PARVELA_DISCORD_BRIDGE_EVENT_FRIENDS) self->friends_ = text;
      if (kind >= PARVELA_DISCORD_BRIDGE_EVENT_MESSAGE_SENT &&
          kind <= PARVELA_DISCORD_BRIDGE_EVENT_RATE_LIMITED &&
          text.find('"' + kSendRequest + '"') != std::string::npos) {
        self->answer_ = {kind, Clock::now()};
      }
    }
    self->changed_.notify_all();
  }

  bool wait_for_friends(const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return friends_ == text; });
  }
  // The fake's answer to the message, noting when the message reached it.
  discord_fake::HttpReply on_message(const discord_fake::RecordedRequest&) {
    {
      std::lock_guard lock(mutex_);
      reached_ = Clock::now();
    }
    discord_fake::HttpReply reply;
    reply.body = R"({"id":"1300000000000000000","channel_id":"1100000000000000000",)"
                 R"("content":"in the storm","type":0})";
    return reply;
  }
  std::optional<Clock::time_point> reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }

  std::optional<std::pair<int, Clock::time_point>> wait_for_answer(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return answer_.has_value(); });
    return answer_;
  }
  int wait_for_user_events(int count, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return user_events_ >= count; });
    return user_events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int user_events_ = 0;
  std::string friends_;
  std::optional<std::pair<int, Clock::time_point>> answer_;
  std::optional<Clock::time_point> reached_;
};

// Update k moves friend k % 5,000 to the status of its round: each differs from the one before,
// and the last round leaves every friend offline.
std::vector<Json::Value> make_storm() {
  const char* rounds[] = {"dnd", "idle", "dnd", "offline"};
  std::vector<Json::Value> storm;
  storm.reserve(kUpdates);
  for (int k = 0; k < kUpdates; ++k) {
    Json::Value presence(Json::objectValue);
    presence["user"]["id"] = std::to_string(discord_fake::friend_id(k % kFriends));
    presence["status"] = rounds[k / kFriends];
    presence["client_status"]["desktop"] = presence["status"];
    presence["activities"] = Json::Value(Json::arrayValue);
    storm.push_back(std::move(presence));
  }
  return storm;
}

double ms(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

int main() {
  test_support::ScopedTrust trust;  // before the fake and the library start their threads
  discord_fake::DiscordFake fake;
  discord::SetServiceAddresses(fake.addresses());
  discord_fake::ReadyContent content;
  content.friends = kFriends;
  fake.configure_gateway([&](discord_fake::GatewaySettings& settings) {
    settings.ready = discord_fake::make_ready(content);
    settings.ready_supplemental = discord_fake::make_ready_supplemental(content);
  });
  const std::vector<Json::Value> storm = make_storm();

  Events events;
  fake.route("POST", "/users/{}/messages", [&](const discord_fake::RecordedRequest& request) {
    return events.on_message(request);
  });
  ParvelaDiscordBridge* bridge =
      parvela_discord_bridge_create(content.application_id, &Events::on_event, &events);
  if (bridge == nullptr || !parvela_discord_bridge_resume(bridge, "saved-refresh") ||
      !events.wait_for_friends("{\"count\":" + std::to_string(kFriends) + "}")) {
    std::fprintf(stderr, "the session with %d friends did not come up\n", kFriends);
    parvela_discord_bridge_destroy(bridge);
    return 1;
  }

  const auto dispatch = [&](int from, int to) {
    return fake.act([&](discord_fake::GatewayConnection& connection) {
      for (int k = from; k < to; ++k) connection.dispatch("PRESENCE_UPDATE", storm[k]);
    });
  };
  const std::string recipient = std::to_string(discord_fake::friend_id(0));
  const auto start = Clock::now();
  bool sent = dispatch(0, kUpdates / 2);
  const auto send_start = Clock::now();
  sent = sent && parvela_discord_bridge_send_text(bridge, recipient.c_str(), "in the storm",
                                                  kSendRequest.c_str());
  sent = sent && dispatch(kUpdates / 2, kUpdates);
  const auto answer = events.wait_for_answer(send_start + kPatience);
  const int reported = events.wait_for_user_events(kUpdates, start + kPatience);
  const auto storm_end = Clock::now();
  BridgeString friends = parvela_discord_bridge_friends(bridge);
  const std::string friends_text(reinterpret_cast<const char*>(friends.data), friends.len);
  parvela_discord_bridge_free_string(friends);
  parvela_discord_bridge_destroy(bridge);
  discord::ResetServiceAddresses();
  if (!sent) {
    std::fprintf(stderr, "the storm or the message could not be handed over\n");
    return 1;
  }

  std::printf("presence storm: %d updates at %d friends, a direct message sent half-way\n",
              kUpdates, kFriends);
  if (const auto reached = events.reached()) {
    std::printf("  message reached the service after %.1f ms\n", ms(*reached - send_start));
  }
  if (answer) {
    const auto took = answer->second - send_start;
    std::printf("  message answered (event kind %d) after %.1f ms (target <= %.0f ms)%s\n",
                answer->first, ms(took), ms(kSendTarget), bench::verdict(took <= kSendTarget));
  } else {
    std::printf("  message not answered within %.0f ms (target <= %.0f ms) MISSED\n", ms(kPatience),
                ms(kSendTarget));
  }
  std::printf("  %d of %d user events reported %.1f ms after the storm began\n", reported, kUpdates,
              ms(storm_end - start));
  std::printf("  friends shown offline at the end: %zu of %d\n",
              occurrences(friends_text, R"("presence":"offline")"), kFriends);
  return 0;
}
