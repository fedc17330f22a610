// Times discord::friends::search_and_sort as the friend picker calls it: once per keystroke
// while a query is typed, over 2,000 friends whose names carry accents, full-width letters and
// ligatures, from the first keystroke of the process on; then DiscordClient::status while
// connected (the session already saved) against the fake bridge. Each keystroke is handed a copy
// of the list made before its timing starts, as the picker hands over the list it has just read;
// the returned list is freed inside the timing. Prints the median and the slowest keystroke, and
// apart the process's first and the slowest of the others, all against the target every keystroke
// has, judged by the thread's CPU time (a busy machine can stretch any keystroke's wall time),
// and the status call's median.
//
//   discord_friends_bench
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/recording_app_handle.h"
#include "bench_target.h"
#include "discord/client.h"
#include "discord/friends.h"
#include "discord/testing/fake_bridge.h"
#include "secrets/memory_credential_store.h"

namespace {

using discord::models::DiscordFriend;
using discord::models::DiscordPresence;

constexpr double kMaxKeystrokeMs = 2.0;
constexpr double kMaxStatusUs = 100.0;

std::vector<DiscordFriend> make_friends(std::size_t count) {
  const char* first[] = {"Émile",    "Zoë",  "Chloé", "Søren", "Ångström", "Nelly", "José",
                         "Ｊａｎｅ", "ﬁona", "Åsa",   "Đorđe", "Mireille", "Noël",  "Ølaf"};
  const char* last[] = {"Lefèvre", "Müller", "Dvořák", "Łukasz", "Ibáñez", "Þórsson", "Smith"};
  std::vector<DiscordFriend> friends;
  friends.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    DiscordFriend f;
    f.user.id = std::to_string(80351110224678912ull + i);
    f.user.display_name = fmt::format("{} {} {}", first[i % std::size(first)],
                                      last[(i / std::size(first)) % std::size(last)], i);
    f.user.username = fmt::format("user_{}", i);
    f.presence = static_cast<DiscordPresence>(i % 5);
    f.is_favorite = i % 17 == 0;
    friends.push_back(std::move(f));
  }
  return friends;
}

// CPU time of this thread in ms: on a busy machine it shows the cost that wall time hides.
double thread_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int status_bench() {
  auto client =
      discord::client::DiscordClient::create(std::make_shared<app::RecordingAppHandle>(),
                                             std::make_shared<secrets::MemoryCredentialStore>());
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().to_string().c_str());
    return 1;
  }
  auto* fake = discord::testing::FakeBridge::latest();
  fake->set_state(PARVELA_DISCORD_BRIDGE_STATE_CONNECTED);
  fake->set_text(discord::testing::FakeBridge::Text::refresh_token, std::string(64, 't'));
  std::vector<double> us;
  for (int i = 0; i < 20000; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto status = (*client)->status();
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                     .count());
    if (!status) return 1;
  }
  const double status = bench::median(us);
  std::printf("%s", fmt::format("status call while connected: median {:.2f} us (target <= {:.0f} "
                                "us){}\n",
                                status, kMaxStatusUs, bench::verdict(status <= kMaxStatusUs))
                        .c_str());
  return 0;
}

int main() {
  const auto friends = make_friends(2000);
  const std::string query = "émile lefèvre 1";
  std::vector<double> ms;
  std::vector<double> cpu_ms;
  std::size_t kept = 0;
  for (int round = 0; round < 20; ++round) {
    // Every prefix of the query, as it is typed (character by character).
    for (std::size_t end = 0; end <= query.size(); ++end) {
      if (end < query.size() && (static_cast<unsigned char>(query[end]) & 0xC0) == 0x80) continue;
      auto fresh = friends;
      const auto start = std::chrono::steady_clock::now();
      const double cpu_start = thread_ms();
      kept = discord::friends::search_and_sort(std::move(fresh), query.substr(0, end)).size();
      cpu_ms.push_back(thread_ms() - cpu_start);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  // The process's first keystroke also pays for ICU's data and for memory touched for the first
  // time; shown apart so that a miss says which kind of keystroke it is.
  const double first_cpu = cpu_ms.front();
  const double slowest_later_cpu = *std::max_element(cpu_ms.begin() + 1, cpu_ms.end());
  std::sort(ms.begin(), ms.end());
  std::sort(cpu_ms.begin(), cpu_ms.end());
  const double median_cpu = cpu_ms[cpu_ms.size() / 2];
  const double slowest_cpu = cpu_ms.back();
  std::printf(
      "%s",
      fmt::format("friends search, 2000 friends, {} keystrokes (target <= {:.0f} ms each, thread "
                  "CPU time):\n"
                  "  median {:.3f} ms{} (wall {:.3f} ms)\n"
                  "  slowest {:.3f} ms{} (wall {:.3f} ms)\n"
                  "    the process's first {:.3f} ms{}, the slowest of the others {:.3f} ms{}\n"
                  "  last query kept {}\n",
                  ms.size(), kMaxKeystrokeMs, median_cpu,
                  bench::verdict(median_cpu <= kMaxKeystrokeMs), ms[ms.size() / 2], slowest_cpu,
                  bench::verdict(slowest_cpu <= kMaxKeystrokeMs), ms.back(), first_cpu,
                  bench::verdict(first_cpu <= kMaxKeystrokeMs), slowest_later_cpu,
                  bench::verdict(slowest_later_cpu <= kMaxKeystrokeMs), kept)
          .c_str());
  return status_bench();
}
