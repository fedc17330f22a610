// Measures, on 127.0.0.1:
//   - a 1 MiB HTTPS response fetched by the library's HTTP client, against `curl` fetching the
//     same URL from the same server (its own time_total, so process start-up is not counted);
//   - a 1 MB binary WebSocket message sent and echoed back, over ws and wss;
//   - memory allocations made on the loop thread per 4 KiB socket read once warm.
// Prints medians in milliseconds and the ratio to curl. Build without sanitizers to measure.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/test_pki.h"
#include "velmora_fakes/client_harness.h"
#include "velmora_fakes/scripted_server.h"
#include "velmora_fakes/websocket_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

// Allocations are counted only on a thread that asks for it (the loop thread).
thread_local bool countAllocations = false;
std::atomic<long> allocations{0};

double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr size_t kBodyBytes = 1 << 20;
constexpr size_t kMessageBytes = 1000000;
constexpr int kRounds = 15;

double CurlMedian(const std::string& url) {
  std::vector<double> times;
  const std::string command = "curl -s -o /dev/null -w '%{time_total}' --cacert '" +
                              test_support::TestPki::get().ca_certificate().string() + "' '" + url +
                              "'";
  for (int i = 0; i < kRounds; ++i) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char text[64] = {};
    const size_t read = fread(text, 1, sizeof(text) - 1, pipe);
    pclose(pipe);
    if (read == 0) return -1;
    times.push_back(std::strtod(text, nullptr) * 1000.0);
  }
  return Median(times);
}

void HttpsBody(velmora_fakes::ClientHarness& harness) {
  const std::string body(kBodyBytes, 'b');
  const std::string reply = velmora_fakes::http_response(200, body);
  velmora_fakes::ScriptedServer server(
      [&](velmora_fakes::Peer& peer) {
        velmora_fakes::ReceivedRequest request;
        while (peer.read_request(&request)) peer.write(reply);
      },
      test_support::TestPki::get().localhost());
  const std::string url = server.base_url() + "/body";

  std::vector<double> times;
  long allocationsPerFetch = 0;
  for (int i = 0; i < kRounds + 2; ++i) {
    harness.run([] {
      countAllocations = true;
      allocations = 0;
    });
    const Clock::time_point start = Clock::now();
    const discord::http::HttpResponse response = harness.fetch(url);
    const double elapsed = Milliseconds(Clock::now() - start);
    harness.run([&] { allocationsPerFetch = allocations.load(); });
    if (response.Body().size() != kBodyBytes) {
      std::printf("HTTPS fetch failed: %s\n", response.Error().c_str());
      return;
    }
    if (i >= 2) times.push_back(elapsed);  // the first two warm up
  }
  const double ours = Median(times);
  const double curl = CurlMedian(url);
  std::printf("HTTPS 1 MiB body: library %.2f ms, curl %.2f ms, ratio %.2f (target <= 1.5)\n", ours,
              curl, curl > 0 ? ours / curl : 0.0);
  std::printf("  loop-thread allocations per fetch: %ld for %zu reads of 4 KiB (%.3f per read)\n",
              allocationsPerFetch, kBodyBytes / 4096,
              static_cast<double>(allocationsPerFetch) / static_cast<double>(kBodyBytes / 4096));
}

void WebSocketEcho(velmora_fakes::ClientHarness& harness, bool tls) {
  std::unique_ptr<velmora_fakes::ScriptedServer> server =
      tls ? std::make_unique<velmora_fakes::ScriptedServer>(
                &velmora_fakes::echo_websocket, test_support::TestPki::get().localhost())
          : std::make_unique<velmora_fakes::ScriptedServer>(&velmora_fakes::echo_websocket);
  std::shared_ptr<discord::WebSocketConnection> connection;
  std::promise<void> opened;
  std::shared_ptr<std::promise<void>> echoed;
  harness.run([&] {
    connection = harness.client()->CreateConnectionImpl(server->base_url(true) + "/", false);
    connection->onOpen.Connect([&] { opened.set_value(); });
    connection->onBinaryMessage.Connect([&](discord::OwnedData& data) {
      if (data.size == kMessageBytes) echoed->set_value();
    });
    harness.client()->ConnectImpl(connection);
  });
  std::future<void> open = opened.get_future();
  if (!velmora_fakes::arrives(open)) {
    std::printf("WebSocket did not open\n");
    return;
  }
  const std::vector<uint8_t> message(kMessageBytes, 0x5a);
  std::vector<double> times;
  long allocationsPerEcho = 0;
  for (int i = 0; i < kRounds + 2; ++i) {
    echoed = std::make_shared<std::promise<void>>();
    std::future<void> back = echoed->get_future();
    const Clock::time_point start = Clock::now();
    harness.run([&] {
      countAllocations = true;
      allocations = 0;
      connection->SendBinary(discord::OwnedData(message.data(), message.size()));
    });
    if (!velmora_fakes::arrives(back)) {
      std::printf("WebSocket echo lost\n");
      break;
    }
    const double elapsed = Milliseconds(Clock::now() - start);
    harness.run([&] { allocationsPerEcho = allocations.load(); });
    if (i >= 2) times.push_back(elapsed);
  }
  harness.run([&] {
    connection->Close("done");
    connection.reset();
  });
  std::printf("WebSocket 1 MB echo over %s: %.2f ms\n", tls ? "wss" : "ws", Median(times));
  std::printf("  loop-thread allocations per echo: %ld for %zu reads of 4 KiB each way\n",
              allocationsPerEcho, kMessageBytes / 4096);
}

}  // namespace

// The counting allocator: plain malloc and free underneath, so GCC's pairing check does not
// apply here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  if (countAllocations) ++allocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }

int main() {
  test_support::ScopedTrust trust;
  velmora_fakes::ClientHarness harness;
  HttpsBody(harness);
  WebSocketEcho(harness, false);
  WebSocketEcho(harness, true);
  return 0;
}
