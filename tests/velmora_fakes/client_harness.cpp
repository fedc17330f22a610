/*
 * Keeps the client's whole life on the loop thread: its construction, its destruction and the
 * start of each request go through run(), which blocks the caller until the work ran. Only the
 * wait for a response happens on the calling thread, so the loop stays free to deliver it.
 */
#include "velmora_fakes/client_harness.h"

namespace velmora_fakes {

ClientHarness::ClientHarness()
    : loop_(std::make_shared<discord::uv::ThreadedEventLoop>("WebSocketClient", nullptr, nullptr)) {
  run([this] { client_ = std::make_shared<discord::WebSocketClient>(loop_); });
}

ClientHarness::~ClientHarness() {
  destroy_client();
  loop_->Shutdown();
}

void ClientHarness::destroy_client() {
  run([this] { client_.reset(); });
}

discord::http::HttpResponse ClientHarness::fetch(const std::string& url, const std::string& method,
                                                 std::chrono::milliseconds limit) {
  // The callback holds its own share of the promise, so a response that comes after fetch() gave
  // up still finds a promise to set.
  auto promise = std::make_shared<std::promise<discord::http::HttpResponse>>();
  std::future<discord::http::HttpResponse> future = promise->get_future();
  run([&] {
    client_->ExecuteHttpRequestImpl(discord::http::HttpRequest::Create(
        method, url,
        [promise](const discord::http::HttpRequestBase&, discord::http::HttpResponse response) {
          promise->set_value(std::move(response));
        }));
  });
  if (!arrives(future, limit)) {
    return discord::http::HttpResponse::Failure("no response in time");
  }
  return future.get();
}

}  // namespace velmora_fakes
