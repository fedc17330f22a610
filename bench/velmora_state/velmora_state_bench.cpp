// The social stores as the loop thread feeds them:
//   - a READY with 2,000 friends and its READY_SUPPLEMENTAL with their presences, parsed and
//     handled by the Users, guilds, messages and own-presence stores, then 2,000 handle reads
//     (name, status, relationship): target at most 50 ms together on one core;
//   - a storm of 10,000 PRESENCE_UPDATE frames, parsed and handled: target at least 100,000
//     updates per second.
// Measure on an unsanitised build, pinned to one core: taskset -c 0 velmora_state_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_target.h"
#include "common/uv/threaded_event_loop.h"
#include "discord_fake/manual_clock.h"
#include "discord_fake/ready_payloads.h"
#include "websocket/json_utils.h"
#include "websocket/state/guilds.h"
#include "websocket/state/messages.h"
#include "websocket/state/self_presence.h"
#include "websocket/state/users.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace discord;

constexpr int kFriends = 2000;
constexpr int kStorm = 10000;
constexpr int kRounds = 15;
constexpr double kMaxReadyMs = 50.0;
constexpr double kMinStormUpdatesPerSecond = 100000.0;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Stores {
  std::shared_ptr<int> gateway = std::make_shared<int>();
  std::shared_ptr<state::SelfPresence> selfPresence;
  std::shared_ptr<state::Guilds> guilds;
  std::shared_ptr<state::Users> users;
  std::shared_ptr<state::Messages> messages;
  std::vector<GatewayEventHandlers> modules;

  explicit Stores(const std::shared_ptr<uv::ThreadedEventLoop>& loop) {
    selfPresence = std::make_shared<state::SelfPresence>(
        loop, std::weak_ptr<GatewaySocket>(), std::make_shared<discord_fake::ManualClock>());
    guilds = std::make_shared<state::Guilds>(gateway, loop);
    users = std::make_shared<state::Users>(selfPresence, gateway, loop);
    messages = std::make_shared<state::Messages>(users, guilds, gateway, loop);
    guilds->SetUsers(users);
    selfPresence->SetUsers(users);
    // Module order of the gateway's registration.
    modules = {users->GetGatewayEventHandlers(), guilds->GetGatewayEventHandlers(),
               messages->GetGatewayEventHandlers(), selfPresence->GetGatewayEventHandlers()};
  }

  // What the gateway does with one dispatch frame: parse it, then each handler of its event.
  void Dispatch(const std::string& frame) {
    const Json::Value payload = ParseJson(frame);
    const std::string event = JsonMember(payload, "t").asString();
    const Json::Value& d = JsonMember(payload, "d");
    for (const GatewayEventHandlers& module : modules) {
      for (const auto& [name, handler] : module) {
        if (name == event) handler(d);
      }
    }
  }
};

std::string Frame(const char* event, const Json::Value& d) {
  Json::Value frame;
  frame["op"] = 0;
  frame["t"] = event;
  frame["s"] = 1;
  frame["d"] = d;
  return WriteCompactJson(frame);
}

}  // namespace

int main() {
  // The stores live on a loop like the client's; the work runs on its thread.
  auto loop = std::make_shared<uv::ThreadedEventLoop>("WebSocketClient", nullptr, nullptr);
  discord_fake::ReadyContent content;
  content.friends = kFriends;
  content.private_channels = 200;
  const std::string ready = Frame("READY", discord_fake::make_ready(content));
  const std::string supplemental =
      Frame("READY_SUPPLEMENTAL", discord_fake::make_ready_supplemental(content));
  std::vector<std::string> storm;
  const char* statuses[] = {"online", "idle", "dnd", "offline"};
  for (int i = 0; i < kStorm; ++i) {
    Json::Value presence;
    presence["user"]["id"] = std::to_string(discord_fake::friend_id(i % kFriends));
    presence["status"] = statuses[(i / kFriends + 1) % 4];
    presence["activities"] = Json::Value(Json::arrayValue);
    storm.push_back(Frame("PRESENCE_UPDATE", presence));
  }

  std::vector<double> readyMs;
  std::vector<double> stormRates;
  size_t checksum = 0;
  for (int round = 0; round < kRounds; ++round) {
    loop->PerformBlocking([&] {
      Stores stores(loop);
      const Clock::time_point start = Clock::now();
      stores.Dispatch(ready);
      stores.Dispatch(supplemental);
      for (int i = 0; i < kFriends; ++i) {
        std::optional<UserHandle> user = stores.users->GetUser(discord_fake::friend_id(i));
        checksum += user->DisplayName().size() + static_cast<size_t>(user->Status()) +
                    static_cast<size_t>(user->Relationship().Type());
      }
      readyMs.push_back(Milliseconds(Clock::now() - start));

      size_t changed = 0;
      stores.users->SetPresenceChangedCallback([&changed](uint64_t) { ++changed; });
      const Clock::time_point stormStart = Clock::now();
      for (const std::string& frame : storm) {
        stores.Dispatch(frame);
      }
      stormRates.push_back(kStorm / (Milliseconds(Clock::now() - stormStart) / 1000.0));
      checksum += changed;
    });
  }
  const double readyMedian = bench::median(readyMs);
  std::printf(
      "READY of %d friends with presences, then %d handle reads: median %.2f ms "
      "(target <= %.0f ms)%s; best %.2f, worst %.2f over %d rounds\n",
      kFriends, kFriends, readyMedian, kMaxReadyMs, bench::verdict(readyMedian <= kMaxReadyMs),
      *std::min_element(readyMs.begin(), readyMs.end()),
      *std::max_element(readyMs.begin(), readyMs.end()), kRounds);
  const double stormMedian = bench::median(stormRates);
  std::printf(
      "presence storm of %d updates: median %.0f updates/s (target >= %.0f)%s; worst %.0f\n",
      kStorm, stormMedian, kMinStormUpdatesPerSecond,
      bench::verdict(stormMedian >= kMinStormUpdatesPerSecond),
      *std::min_element(stormRates.begin(), stormRates.end()));
  std::printf("(checksum %zu)\n", checksum);
  return 0;
}
