#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace commands_e2e {

// The command driver (parvela-commands) as a child process: requests go in as JSON lines on its
// standard input, answers and events come back as JSON lines on its standard output. Every wait
// is bounded, and the destructor kills a child that is still running, so a test cannot hang.
class DriverProcess {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kDefaultWait{60};

  // Starts the driver with `arguments`, the test's environment plus `environment`.
  DriverProcess(std::vector<std::string> arguments, std::map<std::string, std::string> environment);
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Sends one raw input line (no line break inside).
  void send_line(const std::string& line);
  // Sends {"id":id,"command":command,"args":args} and returns the id.
  int send(const std::string& command, const nlohmann::json& args = nlohmann::json::object());
  // Waits for the answer line of `id`; throws std::runtime_error on time-out or end of output.
  nlohmann::json answer(int id, std::chrono::milliseconds wait = kDefaultWait);
  // The answer line of `id` exactly as the driver wrote it.
  std::string raw_answer(int id, std::chrono::milliseconds wait = kDefaultWait);
  // send() then answer().
  nlohmann::json call(const std::string& command,
                      const nlohmann::json& args = nlohmann::json::object());
  // The "value" of a successful call; throws with the answer when it failed.
  nlohmann::json value(const std::string& command,
                       const nlohmann::json& args = nlohmann::json::object());
  // The "error" of a failed call; throws with the answer when it succeeded.
  nlohmann::json error(const std::string& command,
                       const nlohmann::json& args = nlohmann::json::object());

  // Waits until an event line satisfies `accept`; returns it.
  template <typename Pred>
  nlohmann::json wait_event(Pred accept, std::chrono::milliseconds wait = kDefaultWait) {
    auto deadline = Clock::now() + wait;
    for (std::size_t seen = 0;;) {
      for (; seen < lines_.size(); ++seen) {
        if (lines_[seen].contains("event") && accept(lines_[seen])) return lines_[seen];
      }
      if (!read_more(deadline)) throw std::runtime_error("no matching event before the deadline");
    }
  }

  // Closes the driver's input, reads its output to the end and waits for it to exit.
  // Returns the exit status (-1 when it had to be killed).
  int finish(std::chrono::milliseconds wait = kDefaultWait);

  // Every output line so far, in order, parsed.
  const std::vector<nlohmann::json>& lines() const { return lines_; }
  // The same lines as the driver wrote them.
  const std::vector<std::string>& raw_lines() const { return raw_lines_; }
  std::vector<nlohmann::json> events(const std::string& name) const;

 private:
  // Reads what is available (waiting until `deadline`); false at end of output or deadline.
  bool read_more(Clock::time_point deadline);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int next_id_ = 1;
  std::string pending_;
  std::vector<nlohmann::json> lines_;
  std::vector<std::string> raw_lines_;
  std::optional<int> status_;
};

}  // namespace commands_e2e
