#include "common/process_utils.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace discord::util {

int32_t GetMyProcessId() { return static_cast<int32_t>(getpid()); }

int SystemOpen(const std::string& url) {
  char program[] = "xdg-open";
  std::string argument = url;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  // glibc's posix_spawnp reports a failed exec as its own result, so a missing handler is
  // seen here and not as an exit status later.
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    return -1;
  }
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to reap with: the handler stays a zombie until the process ends. It was
    // started, which is what the caller asked.
  }
  return 0;
}

void SetThreadName(const char* name) { pthread_setname_np(pthread_self(), name); }

void BlockSigpipeOnThisThread() {
  static thread_local bool blocked = false;
  if (!blocked) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    blocked = true;
  }
}

}  // namespace discord::util
