#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tl/expected.hpp>

namespace shell {

// What a later launch of the program hands to the running one.
struct Launch {
  std::vector<std::string> args;
  std::string working_folder;
};

// One running instance per user. The first launch takes an exclusive lock on "instance.lock" in
// `folder` and listens on the local socket "instance.sock" beside it; a later launch finds the
// lock taken, passes its arguments to the running instance over the socket and ends. The lock
// is the backstop: two launches racing each other cannot both become primary even before the
// socket exists, and a socket left behind by a crashed instance is replaced. Only peers of the
// same user (checked with SO_PEERCRED) are heard.
class InstanceGuard {
 public:
  // The primary's guard, or none when another instance runs and has been told of `self` (the
  // caller then ends with status 0). Fails when the folder, lock or socket cannot be set up, or
  // when a running instance never answered.
  static tl::expected<std::unique_ptr<InstanceGuard>, std::string> claim(
      const std::filesystem::path& folder, const Launch& self);

  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  // Stops listening and releases the lock.
  ~InstanceGuard();

  // Starts listening on a thread of its own; `on_launch` runs there once per later launch.
  void listen(std::function<void(Launch)> on_launch);

 private:
  InstanceGuard(int lock_fd, int listen_fd, int wake_read, int wake_write,
                std::filesystem::path socket_path);
  void serve(const std::function<void(Launch)>& on_launch);
  void answer(int connection, const std::function<void(Launch)>& on_launch);

  int lock_fd_;
  int listen_fd_;
  int wake_read_;
  int wake_write_;
  std::filesystem::path socket_path_;
  std::thread listener_;
};

// The folder of the guard: $XDG_RUNTIME_DIR (else the user's cache folder) joined with the
// application identifier.
std::filesystem::path instance_folder(std::string_view identifier);

}  // namespace shell
