#include "commands_e2e/driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace commands_e2e {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

DriverProcess::DriverProcess(std::vector<std::string> arguments,
                             std::map<std::string, std::string> environment) {
  // A test reading a dead child's pipe must see an error, not die of SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);

  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (auto& [key, value] : environment) merged[key] = value;
  std::vector<std::string> env_texts;
  for (auto& [key, value] : merged) env_texts.push_back(key + "=" + value);

  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  int to_child[2];
  int from_child[2];
  check(::pipe2(to_child, O_CLOEXEC) == 0, "pipe");
  check(::pipe2(from_child, O_CLOEXEC) == 0, "pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_fd_ = to_child[1];
  out_fd_ = from_child[0];
  if (spawned != 0) {
    errno = spawned;
    check(false, "posix_spawn");
  }
}

DriverProcess::~DriverProcess() {
  if (in_fd_ >= 0) ::close(in_fd_);
  if (!status_ && pid_ > 0) {
    // Give a driver whose input just closed a moment to finish, then stop it.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

void DriverProcess::send_line(const std::string& line) {
  std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(in_fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    check(n > 0, "write to driver");
    written += static_cast<std::size_t>(n);
  }
}

int DriverProcess::send(const std::string& command, const nlohmann::json& args) {
  int id = next_id_++;
  send_line(nlohmann::json{{"id", id}, {"command", command}, {"args", args}}.dump());
  return id;
}

nlohmann::json DriverProcess::answer(int id, std::chrono::milliseconds wait) {
  auto deadline = Clock::now() + wait;
  for (std::size_t seen = 0;;) {
    for (; seen < lines_.size(); ++seen) {
      const auto& line = lines_[seen];
      if (line.contains("id") && line["id"] == id) return line;
    }
    if (!read_more(deadline)) {
      throw std::runtime_error("no answer for request " + std::to_string(id));
    }
  }
}

std::string DriverProcess::raw_answer(int id, std::chrono::milliseconds wait) {
  answer(id, wait);
  std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  for (const auto& line : raw_lines_) {
    if (line.rfind(prefix, 0) == 0) return line;
  }
  throw std::runtime_error("the answer of request " + std::to_string(id) + " was not kept");
}

nlohmann::json DriverProcess::call(const std::string& command, const nlohmann::json& args) {
  return answer(send(command, args));
}

nlohmann::json DriverProcess::value(const std::string& command, const nlohmann::json& args) {
  auto line = call(command, args);
  if (line.value("ok", false) != true) {
    throw std::runtime_error(command + " failed: " + line.dump());
  }
  return line["value"];
}

nlohmann::json DriverProcess::error(const std::string& command, const nlohmann::json& args) {
  auto line = call(command, args);
  if (line.value("ok", true) != false) {
    throw std::runtime_error(command + " did not fail: " + line.dump());
  }
  return line["error"];
}

bool DriverProcess::read_more(Clock::time_point deadline) {
  if (out_fd_ < 0) return false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd poll_fd{out_fd_, POLLIN, 0};
    int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[65536];
    ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(out_fd_);
      out_fd_ = -1;
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(n));
    bool added = false;
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      // A line that is not JSON is a broken driver: keep it visible as a string.
      raw_lines_.push_back(pending_.substr(0, end));
      auto parsed = nlohmann::json::parse(raw_lines_.back(), nullptr, false);
      lines_.push_back(parsed.is_discarded() ? nlohmann::json(raw_lines_.back()) : parsed);
      pending_.erase(0, end + 1);
      added = true;
    }
    if (added) return true;
  }
}

int DriverProcess::finish(std::chrono::milliseconds wait) {
  auto deadline = Clock::now() + wait;
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
  while (read_more(deadline) || (out_fd_ >= 0 && Clock::now() < deadline)) {
  }
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return *status_;
    }
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      status_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<nlohmann::json> DriverProcess::events(const std::string& name) const {
  std::vector<nlohmann::json> found;
  for (const auto& line : lines_) {
    if (line.contains("event") && line["event"] == name) found.push_back(line);
  }
  return found;
}

}  // namespace commands_e2e
