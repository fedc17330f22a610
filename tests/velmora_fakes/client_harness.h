// A libvelmora network client on its own loop thread, as the chat client runs it, for tests and
// benchmarks: the loop is named "WebSocketClient", the client is made and destroyed on it.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "common/uv/threaded_event_loop.h"
#include "websocket/http_request.h"
#include "websocket/http_response.h"
#include "websocket/websocket_client_websocketpp.h"

namespace velmora_fakes {

class ClientHarness {
 public:
  ClientHarness();
  // Destroys the client on the loop, then stops the loop.
  ~ClientHarness();
  ClientHarness(const ClientHarness&) = delete;
  ClientHarness& operator=(const ClientHarness&) = delete;

  // Runs `work` on the loop thread and returns once it ran.
  template <typename F>
  void run(F&& work) {
    loop_->PerformBlocking(std::forward<F>(work));
  }

  const std::shared_ptr<discord::uv::ThreadedEventLoop>& loop() { return loop_; }
  const std::shared_ptr<discord::WebSocketClient>& client() { return client_; }
  // Destroys the client on the loop now (idempotent).
  void destroy_client();

  // Hands a GET (or the given method) over and waits for its response, at most `limit`.
  discord::http::HttpResponse fetch(const std::string& url, const std::string& method = "GET",
                                    std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  std::shared_ptr<discord::uv::ThreadedEventLoop> loop_;
  std::shared_ptr<discord::WebSocketClient> client_;
};

// Waits at most `limit` for `future`; false on time-out. The default bound only decides when a
// test gives up, so it is generous: sanitizer builds on a loaded machine are slow.
template <typename T>
bool arrives(std::future<T>& future, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  return future.wait_for(limit) == std::future_status::ready;
}

}  // namespace velmora_fakes
