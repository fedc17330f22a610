// Measures the gateway session on one core:
//   - a READY carrying 2,000 friends (users and relationships), 200 private channels and the user
//     settings, then its READY_SUPPLEMENTAL with the 2,000 presences, each parsed from its frame
//     text and routed to every handler filed for it (target: <= 50 ms for the pair);
//   - heartbeats over a simulated 10 minutes on a busy loop whose timers run 0 to 4 ms late
//     (target: every period within 5 ms of the interval).
// The stores attach to the socket as modules; until they do, a stand-in module reads every
// record of the two events, so the routing cost is that of a full walk. Prints each figure beside
// its target. Build without sanitizers to measure.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_target.h"
#include "discord_fake/manual_clock.h"
#include "discord_fake/ready_payloads.h"
#include "websocket/gateway_payload.h"
#include "websocket/gateway_socket.h"
#include "websocket/json_utils.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxReadyMs = 50.0;
constexpr int64_t kMaxPeriodDeviationMs = 5;

// Reads every id and name of READY and every presence of READY_SUPPLEMENTAL.
class WalkingModule final : public discord::GatewayModule {
 public:
  discord::GatewayEventHandlers GetGatewayEventHandlers() override {
    discord::GatewayEventHandlers handlers;
    handlers.emplace_back("READY", [this](const Json::Value& data) {
      for (const char* list : {"users", "relationships", "private_channels"}) {
        for (const Json::Value& item : discord::JsonMember(data, list)) {
          checksum_ += discord::JsonAsUInt64(discord::JsonMember(item, "id")).value_or(0);
          checksum_ +=
              discord::JsonAsText(discord::JsonMember(item, "username")).value_or("").size();
        }
      }
    });
    handlers.emplace_back("READY_SUPPLEMENTAL", [this](const Json::Value& data) {
      const Json::Value& presences =
          discord::JsonMember(discord::JsonMember(data, "merged_presences"), "friends");
      for (const Json::Value& presence : presences) {
        checksum_ += discord::JsonAsUInt64(discord::JsonMember(presence, "user_id")).value_or(0);
        checksum_ +=
            discord::JsonAsText(discord::JsonMember(presence, "status")).value_or("").size();
      }
    });
    return handlers;
  }
  uint64_t checksum() const { return checksum_; }

 private:
  uint64_t checksum_ = 0;
};

std::string Frame(const std::string& name, int64_t sequence, const Json::Value& data) {
  Json::Value frame(Json::objectValue);
  frame["op"] = 0;
  frame["t"] = name;
  frame["s"] = Json::Int64(sequence);
  frame["d"] = data;
  return discord::WriteGatewayPayload(frame);
}

double MeasureReady() {
  discord_fake::ReadyContent content;
  content.friends = 2000;
  content.private_channels = 200;
  const std::string ready = Frame("READY", 1, discord_fake::make_ready(content));
  const std::string supplemental =
      Frame("READY_SUPPLEMENTAL", 2, discord_fake::make_ready_supplemental(content));
  std::printf("READY frame %zu bytes, READY_SUPPLEMENTAL frame %zu bytes\n", ready.size(),
              supplemental.size());

  std::vector<double> runs;
  uint64_t checksum = 0;
  for (int run = 0; run < 21; ++run) {
    auto socket = std::make_shared<discord::GatewaySocket>(
        nullptr, nullptr, std::make_shared<discord_fake::ManualClock>());
    auto walker = std::make_shared<WalkingModule>();
    for (const char* module : {"Users", "Guilds", "Messages", "SelfPresence"}) {
      socket->SetGatewayModule(module, walker);
    }
    const auto start = Clock::now();
    socket->OnMessage(ready);
    socket->OnMessage(supplemental);
    runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    checksum += walker->checksum();
  }
  std::sort(runs.begin(), runs.end());
  std::printf("(checksum %llu)\n", static_cast<unsigned long long>(checksum));
  return runs[runs.size() / 2];
}

int64_t MeasureHeartbeats(int64_t interval, uint64_t* beats) {
  auto clock = std::make_shared<discord_fake::ManualClock>();
  std::mt19937 random(7);
  clock->set_lateness([&] { return std::uniform_int_distribution<uint64_t>(0, 4)(random); });
  auto socket = std::make_shared<discord::GatewaySocket>(nullptr, nullptr, clock);
  std::vector<uint64_t> ticks;
  // Each tick sends a heartbeat; the service acknowledges it before the next.
  clock->set_observer([&](uint64_t now) {
    ticks.push_back(now);
    socket->OnMessage(R"({"op":11,"d":null})");
  });
  socket->OnMessage(R"({"op":10,"d":{"heartbeat_interval":)" + std::to_string(interval) + "}}");
  clock->advance(10 * 60 * 1000);
  int64_t worst = 0;
  for (size_t i = 2; i < ticks.size(); ++i) {
    const auto period = static_cast<int64_t>(ticks[i] - ticks[i - 1]);
    worst = std::max(worst, std::abs(period - interval));
  }
  *beats = ticks.size();
  return worst;
}

}  // namespace

int main() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof(one), &one);

  const double ready = MeasureReady();
  std::printf(
      "READY + READY_SUPPLEMENTAL (2,000 friends, 200 channels) parsed and routed: "
      "%.2f ms median of 21 (target <= %.0f ms)%s\n",
      ready, kMaxReadyMs, bench::verdict(ready <= kMaxReadyMs));
  uint64_t beats = 0;
  const int64_t worst = MeasureHeartbeats(41250, &beats);
  std::printf(
      "heartbeats over 10 simulated minutes (interval 41250 ms, loop 0-4 ms late): %llu "
      "beats, worst period deviation %lld ms (target <= %lld ms)%s\n",
      static_cast<unsigned long long>(beats), static_cast<long long>(worst),
      static_cast<long long>(kMaxPeriodDeviationMs),
      bench::verdict(worst <= kMaxPeriodDeviationMs));
  return 0;
}
