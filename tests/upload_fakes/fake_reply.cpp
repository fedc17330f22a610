/*
 * Queues scripted replies per route and plays them on an HTTP response. A handler asks next() for
 * its route and passes what it gets to answer(); each reply is used once, in the order pushed.
 */
#include "upload_fakes/fake_reply.h"

namespace upload_fakes {

void ReplyScript::push(const std::string& route, FakeReply reply) {
  std::lock_guard lock(mutex_);
  queues_[route].push_back(std::move(reply));
}

std::optional<FakeReply> ReplyScript::next(const std::string& route) {
  std::lock_guard lock(mutex_);
  // An unknown route gets an empty queue here, so it gives nullopt like a used-up one.
  auto& queue = queues_[route];
  if (queue.empty()) return std::nullopt;
  FakeReply reply = std::move(queue.front());
  queue.pop_front();
  return reply;
}

void answer(test_support::HttpsServer& server, const FakeReply& reply, httplib::Response& res) {
  if (reply.before) reply.before();
  if (reply.stall) server.stall();
  res.status = reply.status;
  if (reply.declared_length) {
    // The head goes out with the declared length, then the provider blocks and returns false,
    // which ends the connection without a body. It runs after this function has returned, so it
    // captures `server` and not `reply`.
    res.set_content_provider(*reply.declared_length, "application/json",
                             [&server](size_t, size_t, httplib::DataSink&) {
                               server.stall();
                               return false;
                             });
    return;
  }
  res.set_content(reply.body, "application/json");
}

}  // namespace upload_fakes
