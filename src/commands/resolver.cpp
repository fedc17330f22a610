/*
 * Delivers at most one answer per channel to its sink. Every path goes through deliver(),
 * including the destructor's fallback rejection.
 */
#include "commands/resolver.h"

#include <nlohmann/json.hpp>

#include "commands/command_error.h"

namespace commands {

Resolver::Resolver(Sink sink) : channel_(std::make_shared<Channel>(std::move(sink))) {}

Resolver::Channel::~Channel() {
  if (done.load()) return;
  try {
    deliver(false, command_error_json(join_error("the command task ended without an answer")));
  } catch (...) {
    // A destructor must not throw; the answer is lost with the sink.
  }
}

bool Resolver::Channel::deliver(bool ok, std::string json) {
  // The atomic exchange lets one caller win when two threads answer at once.
  if (done.exchange(true)) return false;
  if (sink) sink(ok, std::move(json));
  return true;
}

void Resolver::resolve(std::string value_json) const {
  channel_->deliver(true, std::move(value_json));
}

void Resolver::reject(std::string rejection_json) const {
  channel_->deliver(false, std::move(rejection_json));
}

void Resolver::reject_text(const std::string& text) const {
  // Invalid UTF-8 is replaced; the default handler would make dump() throw.
  reject(nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool Resolver::answered() const { return channel_->done.load(); }

}  // namespace commands
