#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace commands {

// The one-shot answer channel of one command invocation. Copies share one channel; the first
// answer goes through and every later one is dropped. If the last copy goes away without an
// answer (a task that was lost), the call is rejected with the background-task error, so a page
// never waits forever.
class Resolver {
 public:
  // Receives the answer: ok with the result's JSON text, or not ok with the rejection's JSON
  // text (an error object or a JSON string). Runs on the thread that answers.
  using Sink = std::function<void(bool ok, std::string json)>;

  explicit Resolver(Sink sink);

  void resolve(std::string value_json) const;
  void reject(std::string rejection_json) const;
  // Rejects with `text` as a JSON string (the shell's plain-text rejections).
  void reject_text(const std::string& text) const;

  bool answered() const;

 private:
  struct Channel {
    explicit Channel(Sink s) : sink(std::move(s)) {}
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool deliver(bool ok, std::string json);

    std::atomic<bool> done{false};
    Sink sink;
  };

  std::shared_ptr<Channel> channel_;
};

}  // namespace commands
