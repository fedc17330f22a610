/*
 * Tests opening a URL, naming a thread and reading the process id against the real system.
 * FakeOpener swaps the desktop handler for a script that records its arguments in a file, which
 * the test then polls for, because SystemOpen returns without waiting for the handler. PATH
 * belongs to the whole process, so each test that changes it puts it back.
 */
#include "common/process_utils.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace discord::util {
namespace {

using namespace std::chrono_literals;

// Puts a fake "xdg-open" first on PATH for the duration of a test.
class FakeOpener {
 public:
  FakeOpener() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-open-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable buffer.
    dir_ = mkdtemp(pattern.data());
    const std::string script = dir_ + "/xdg-open";
    // The script writes under a temporary name and renames it, so Received never reads a
    // half-written file. The stream is a temporary and closes at the end of this statement, before
    // the script is run.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << dir_
                          << "/opened.tmp\"\nmv \"" << dir_ << "/opened.tmp\" \"" << dir_
                          << "/opened\"\n";
    chmod(script.c_str(), 0700);
    // Copied into a string because setenv may invalidate the pointer from getenv.
    oldPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() {
    setenv("PATH", oldPath_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  // What the fake received ("<argument count>|<first argument>"), waiting a bounded time (a
  // generous one: starting a shell can take seconds on a loaded machine).
  std::string Received() const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(dir_ + "/opened");
      if (in) {
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(10ms);
    }
    return "<nothing>";
  }

 private:
  std::string dir_;
  std::string oldPath_;
};

TEST(ProcessUtilsTest, SystemOpenHandsTheUrlAsOneArgumentWithoutAShell) {
  FakeOpener opener;
  // A shell would split this at the space and run the id commands; the expected "1|" followed by
  // the unchanged text shows that neither happened.
  const std::string url = "https://example.test/a b?x=1&y=$(id);`id`";
  EXPECT_EQ(SystemOpen(url), 0);
  EXPECT_EQ(opener.Received(), "1|" + url);
}

TEST(ProcessUtilsTest, SystemOpenWithoutAHandlerFails) {
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(SystemOpen("https://example.test/"), -1);
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(ProcessUtilsTest, NamesTheThreadAndKnowsItsProcess) {
  EXPECT_EQ(GetMyProcessId(), static_cast<int32_t>(getpid()));
  std::string name;
  // A thread of its own keeps the name of the test thread unchanged.
  std::thread([&] {
    SetThreadName("WebSocketClient");
    SetThreadName("a name far longer than the system allows");  // ignored
    // "WebSocketClient" has 15 characters, the longest name allowed, and fills the buffer together
    // with its terminator.
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name = buffer;
  }).join();
  EXPECT_EQ(name, "WebSocketClient");
}

}  // namespace
}  // namespace discord::util
