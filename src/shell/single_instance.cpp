/*
 * Keeps one running instance per folder and passes the arguments of later launches to it. claim()
 * decides by a file lock: the holder binds a Unix socket and gets a guard, while any other launch
 * sends its arguments and working folder over that socket as one JSON line and waits for "ok".
 * listen() starts a thread that serves those connections one at a time and passes each launch to
 * the callback. The destructor stops that thread through a pipe before it gives up the socket and
 * the lock.
 */
#include "shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// Applied to each single send or receive, on both sides of the connection.
constexpr auto kAnswerTimeout = std::chrono::seconds(2);
// How long a later launch waits for a running instance that holds the lock but is not
// listening yet (it is still starting).
constexpr auto kHandOverTimeout = std::chrono::seconds(5);

// Reads errno when called, so call it right after the failing call, before anything else can
// overwrite the value.
std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Owns one file descriptor and closes it at the end of the scope; -1 stands for none. After
// release() the caller has to close it.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The terminating zero has to fit too: with the 108 bytes Linux gives sun_path, a path of 107
// bytes is accepted and one of 108 refused.
bool fill_address(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // A longer path would be cut silently and name another socket.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends. A failed query counts as another user.
bool same_user(int connection) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

void set_timeouts(int connection) {
  timeval timeout{};
  timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kAnswerTimeout).count();
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Reads one line (without its "\n") of at most kMaxMessageBytes; none on a time-out, an error,
// or a peer that closes or sends too much first.
std::optional<std::string> read_line(int connection) {
  // Input arrives in arbitrary pieces, so it is collected until a newline turns up. Whatever
  // follows the newline is dropped: "ok\nmore" gives "ok", which suits a connection that carries
  // one line each way.
  std::string line;
  char buffer[4096];
  while (line.size() <= kMaxMessageBytes) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    line.append(buffer, static_cast<std::size_t>(got));
    if (auto end = line.find('\n'); end != std::string::npos) {
      line.resize(end);
      return line;
    }
  }
  return std::nullopt;
}

// A send may take only part of the data: if 60 of 100 bytes go out, the loop continues with the
// other 40. MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
// process.
bool write_all(int connection, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One attempt to hand `self` to the instance listening at `socket_path`.
bool hand_over(const std::filesystem::path& socket_path, const Launch& self) {
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) return false;
  Fd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.get() < 0) return false;
  if (::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return false;
  }
  // Checked before anything is written, so the arguments and the folder go only to a process of
  // the same user.
  if (!same_user(connection.get())) return false;
  set_timeouts(connection.get());
  nlohmann::json message = {{"args", self.args}, {"cwd", self.working_folder}};
  // The dump escapes newlines inside strings, so the one added at the end is the only raw newline
  // and marks the end of the message. Arguments need not be valid UTF-8; bad bytes are replaced,
  // where the default handler would throw.
  if (!write_all(connection.get(),
                 message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n")) {
    return false;
  }
  auto reply = read_line(connection.get());
  return reply && *reply == "ok";
}

// Accepts a message whole or not at all: {"args":["a",1],"cwd":"/"} is refused for its one number.
// Text that is not JSON parses to a discarded value, which is no object and so gives none as well.
std::optional<Launch> read_launch(std::string_view line) {
  auto message = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  auto args = message.find("args");
  auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return std::nullopt;
  }
  Launch launch;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  launch.working_folder = cwd->get<std::string>();
  return launch;
}

tl::expected<void, std::string> prepare_folder(const std::filesystem::path& folder) {
  std::error_code failure;
  std::filesystem::create_directories(folder, failure);
  if (failure)
    return tl::make_unexpected("cannot create " + folder.string() + ": " + failure.message());
  struct stat info {};
  // lstat does not follow links, so a symbolic link in place of the folder fails the directory
  // test below.
  if (::lstat(folder.c_str(), &info) != 0) return tl::make_unexpected(errno_text(folder.string()));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
    return tl::make_unexpected(folder.string() + " is not a folder of this user");
  }
  // Any right for group or others triggers the change: mode 0755 leaves 055 under the mask and
  // becomes 0700, while 0700 is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return tl::make_unexpected(errno_text(folder.string()));
  }
  return {};
}

}  // namespace

// Launches find each other only if they arrive at the same folder. Relative XDG values are passed
// over, since they would depend on the working folder. With XDG_RUNTIME_DIR set to /run/user/1000,
// the result is /run/user/1000/<identifier>.
std::filesystem::path instance_folder(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / identifier;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::filesystem::path(cache) / identifier;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache" / identifier;
}

// Has three outcomes: a guard when this process is the first, a null pointer without an error when
// a running instance took the launch and the caller should end, and otherwise the reason for the
// failure.
tl::expected<std::unique_ptr<InstanceGuard>, std::string> InstanceGuard::claim(
    const std::filesystem::path& folder, const Launch& self) {
  if (auto prepared = prepare_folder(folder); !prepared) {
    return tl::make_unexpected(prepared.error());
  }
  const auto socket_path = folder / "instance.sock";
  sockaddr_un address{};
  if (!fill_address(socket_path, address)) {
    return tl::make_unexpected("the instance socket path is too long: " + socket_path.string());
  }

  const auto lock_path = folder / "instance.lock";
  // The kernel drops the lock once its last descriptor is closed, even after a crash, so a
  // leftover file blocks nobody. O_CLOEXEC keeps programs started from here from inheriting the
  // descriptor and holding the lock on.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return tl::make_unexpected(errno_text(lock_path.string()));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return tl::make_unexpected(errno_text(lock_path.string()));
    const auto deadline = std::chrono::steady_clock::now() + kHandOverTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (hand_over(socket_path, self)) return nullptr;
      ::usleep(50 * 1000);
    }
    return tl::make_unexpected("another instance is running but does not answer");
  }

  // Primary: whatever socket is there belongs to an instance that has ended.
  ::unlink(socket_path.c_str());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return tl::make_unexpected(errno_text("socket"));
  // Connections are refused until listen() succeeds, so the mode is already narrowed when the
  // first one can arrive.
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listener.get(), 16) != 0) {
    return tl::make_unexpected(errno_text(socket_path.string()));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return tl::make_unexpected(errno_text("pipe"));
  return std::unique_ptr<InstanceGuard>(
      new InstanceGuard(lock.release(), listener.release(), wake[0], wake[1], socket_path));
}

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, int wake_read, int wake_write,
                             std::filesystem::path socket_path)
    : lock_fd_(lock_fd),
      listen_fd_(listen_fd),
      wake_read_(wake_read),
      wake_write_(wake_write),
      socket_path_(std::move(socket_path)) {}

// The byte in the pipe wakes the thread from its poll, and the join comes before the descriptors
// it uses are closed. The join also waits for a callback in progress, so the guard must not be
// destroyed from inside one.
InstanceGuard::~InstanceGuard() {
  if (listener_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] auto ignored = ::write(wake_write_, &stop, 1);
    listener_.join();
  }
  ::unlink(socket_path_.c_str());
  // The lock is closed last: until then no other process can become the first and put its own
  // socket at the path just removed.
  for (int fd : {listen_fd_, wake_read_, wake_write_, lock_fd_}) ::close(fd);
}

// Call it at most once, since assigning over a running std::thread ends the program. `on_launch`
// runs on the new thread, not on the caller's.
void InstanceGuard::listen(std::function<void(Launch)> on_launch) {
  listener_ = std::thread([this, on_launch = std::move(on_launch)] { serve(on_launch); });
}

void InstanceGuard::serve(const std::function<void(Launch)>& on_launch) {
  for (;;) {
    pollfd watched[2] = {{listen_fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal is looked at first, so it wins over connections that are still waiting.
    if (watched[1].revents != 0) return;
    if ((watched[0].revents & POLLIN) == 0) continue;
    Fd connection(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) answer(connection.get(), on_launch);
  }
}

void InstanceGuard::answer(int connection, const std::function<void(Launch)>& on_launch) {
  if (!same_user(connection)) return;
  set_timeouts(connection);
  auto line = read_line(connection);
  if (!line) return;
  auto launch = read_launch(*line);
  if (!launch) return;
  // Sent before the callback, so the other launch can end without waiting for it; "ok" means
  // received, not handled. A failed write is ignored and the launch still goes to the callback.
  write_all(connection, "ok\n");
  try {
    on_launch(std::move(*launch));
  } catch (...) {
    // A failing callback must not end the listener.
  }
}

}  // namespace shell
