// The exported interface as an application's bridge meets it:
//   - Discord_RunCallbacks over 10,000 queued results (each a result object and a text copy,
//     dropped and freed by the callback); target at most 1 us per callback;
//   - a blocking call from the caller's thread (Discord_Client_SetApplicationId, a loop round
//     trip); target median at most 100 us.
// Measure on an unsanitised build, pinned: taskset -c 0,1 velmora_client_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/client_result.h"
#include "public/callback_adapter.h"
#include "public/cvelmora.h"

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

void OnResult(Discord_ClientResult* result, Discord_String text, void* userData) {
  ++*static_cast<long*>(userData);
  Discord_Free(text.ptr);
  Discord_ClientResult_Drop(result);
}

void QueuedResults(int results, int rounds) {
  long delivered = 0;
  discord::cvelmora::CallbackAdapter<Discord_ClientResult*, Discord_String> adapter(
      &OnResult, discord::cvelmora::UserDataHolder(&delivered, nullptr));
  discord::ClientResult result;
  result.successful = true;
  const std::string text = "1234567890123456789";
  std::vector<double> perCallbackUs;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < results; ++i) {
      adapter(result, text);
    }
    const Clock::time_point start = Clock::now();
    Discord_RunCallbacks();
    perCallbackUs.push_back(Microseconds(Clock::now() - start) / results);
  }
  std::sort(perCallbackUs.begin(), perCallbackUs.end());
  std::printf(
      "Discord_RunCallbacks over %d queued results: %.3f us per callback (median of %d rounds, "
      "worst %.3f); target <= 1 us; %ld delivered\n",
      results, perCallbackUs[perCallbackUs.size() / 2], rounds, perCallbackUs.back(), delivered);
}

void BlockingCalls(int calls) {
  Discord_Client client;
  Discord_Client_Init(&client);
  std::vector<double> us;
  us.reserve(calls);
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point start = Clock::now();
    Discord_Client_SetApplicationId(&client, 0);
    us.push_back(Microseconds(Clock::now() - start));
  }
  Discord_Client_Drop(&client);
  Discord_RunCallbacks();
  std::sort(us.begin(), us.end());
  std::printf(
      "blocking call from the caller's thread: median %.1f us, p90 %.1f us over %d calls; "
      "target median <= 100 us\n",
      us[us.size() / 2], us[us.size() * 9 / 10], calls);
}

}  // namespace

int main(int argc, char** argv) {
  const int results = argc > 1 ? std::atoi(argv[1]) : 10'000;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 10'000;
  QueuedResults(results, 21);
  BlockingCalls(calls);
  return 0;
}
