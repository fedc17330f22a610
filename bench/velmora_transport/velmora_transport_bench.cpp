// Measures, on 127.0.0.1:
//   - a 1 MiB HTTPS response fetched by the library's HTTP client, against libcurl in the same
//     process fetching the same URL from the same server: once with a new connection per request
//     (a new easy handle, so a full TCP and TLS handshake, as the library makes every request
//     by design; target: the library at most 1.2 times its time), and once with a warm handle
//     that keeps its connection (shown for scale, no target);
//   - a 1 MB binary WebSocket message sent and echoed back, over ws and wss;
//   - memory allocations made on the loop thread per 4 KiB socket read once warm.
// The three fetches take turns round by round, so other load on the machine weighs on each
// alike. Prints medians in milliseconds. Build without sanitizers to measure.
#include <curl/curl.h>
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

#include "bench_target.h"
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

constexpr size_t kBodyBytes = 1 << 20;
constexpr size_t kMessageBytes = 1000000;
// Enough rounds for a steady median: a whole run still takes a few seconds.
constexpr int kRounds = 101;

constexpr double kMaxRatioToNewConnection = 1.2;

size_t Collect(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One GET through `handle`; the elapsed milliseconds, or a negative number when it failed.
double CurlFetch(CURL* handle, const std::string& url, std::string& body) {
  body.clear();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_CAINFO,
                   test_support::TestPki::get().ca_certificate().string().c_str());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  const Clock::time_point start = Clock::now();
  const CURLcode result = curl_easy_perform(handle);
  const double elapsed = Milliseconds(Clock::now() - start);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK || status != 200 || body.size() != kBodyBytes) {
    std::printf("libcurl fetch failed: %s\n", curl_easy_strerror(result));
    return -1;
  }
  return elapsed;
}

// A request on a handle of its own: nothing (connection, TLS session, name) is reused.
double CurlFetchOnNewConnection(const std::string& url, std::string& body) {
  CURL* handle = curl_easy_init();
  const Clock::time_point start = Clock::now();
  const bool fetched = CurlFetch(handle, url, body) >= 0;
  curl_easy_cleanup(handle);
  return fetched ? Milliseconds(Clock::now() - start) : -1;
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

  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* warm = curl_easy_init();
  std::string curlBody;
  std::vector<double> ours;
  std::vector<double> fresh;
  std::vector<double> reused;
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
    const double newConnection = CurlFetchOnNewConnection(url, curlBody);
    const double warmHandle = CurlFetch(warm, url, curlBody);
    if (newConnection < 0 || warmHandle < 0) return;
    if (i >= 2) {  // the first two warm up
      ours.push_back(elapsed);
      fresh.push_back(newConnection);
      reused.push_back(warmHandle);
    }
  }
  curl_easy_cleanup(warm);
  curl_global_cleanup();

  const double library = bench::median(ours);
  const double ratio = library / bench::median(fresh);
  std::printf("HTTPS 1 MiB body: library %.2f ms (median of %d)\n", library, kRounds);
  std::printf("  libcurl, new connection per request: %.2f ms; ratio %.2f (target <= %.1f)%s\n",
              bench::median(fresh), ratio, kMaxRatioToNewConnection,
              bench::verdict(ratio <= kMaxRatioToNewConnection));
  std::printf("  libcurl, warm handle keeping its connection: %.2f ms; ratio %.2f (no target)\n",
              bench::median(reused), library / bench::median(reused));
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
  std::printf("WebSocket 1 MB echo over %s: %.2f ms\n", tls ? "wss" : "ws", bench::median(times));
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
