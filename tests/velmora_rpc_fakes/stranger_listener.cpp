#include "velmora_rpc_fakes/stranger_listener.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace velmora_fakes {

pid_t ListenAsAnotherUser(const std::vector<std::string>& paths) {
  int ready[2];
  if (pipe(ready) != 0) {
    return -1;
  }
  const pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls here: the parent has threads. Bound as root (the folder is
    // root's), listening as nobody: the peer credentials are those of listen().
    int fds[2] = {-1, -1};
    for (size_t n = 0; n < paths.size() && n < 2; ++n) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      for (size_t i = 0; i < paths[n].size(); ++i) {
        address.sun_path[i] = paths[n][i];
      }
      fds[n] = socket(AF_UNIX, SOCK_STREAM, 0);
      if (fds[n] < 0 || bind(fds[n], reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        _exit(1);
      }
    }
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      _exit(1);
    }
    for (int fd : fds) {
      if (fd >= 0 && listen(fd, 16) != 0) {
        _exit(1);
      }
    }
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) {
      _exit(1);
    }
    pause();  // the kernel completes connects from the backlog; nothing is ever accepted
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool listening = child > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (child > 0 && !listening) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

void StopListener(pid_t listener) {
  if (listener > 0) {
    kill(listener, SIGKILL);
    waitpid(listener, nullptr, 0);
  }
}

}  // namespace velmora_fakes
