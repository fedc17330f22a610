#pragma once

#include <httplib.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "support/https_server.h"

namespace upload_fakes {

// One scripted reply of a fake.
struct FakeReply {
  int status = 200;
  std::string body;
  // Declares this Content-Length, then stalls without sending the body (until the server is
  // torn down): a client must refuse the reply from its head alone.
  std::optional<std::size_t> declared_length;
  // Stalls before answering, until the server is torn down or released.
  bool stall = false;
  // Runs in the handler before the reply is sent (to act at an exact moment of an exchange).
  std::function<void()> before;
};

inline FakeReply reply(int status, std::string body = "{}") {
  FakeReply out;
  out.status = status;
  out.body = std::move(body);
  return out;
}

// Per-route queues of scripted replies; a route with an empty queue behaves normally.
class ReplyScript {
 public:
  void push(const std::string& route, FakeReply reply);
  std::optional<FakeReply> next(const std::string& route);

 private:
  std::mutex mutex_;
  std::map<std::string, std::deque<FakeReply>> queues_;
};

// Sends `reply` on `res`, stalling on `server` where the reply asks for it.
void answer(test_support::HttpsServer& server, const FakeReply& reply, httplib::Response& res);

}  // namespace upload_fakes
