/*
 * Tests InstanceGuard against real files, locks and sockets in a temporary folder made anew for
 * each test. One process plays both the running and the later launch by calling claim twice on the
 * same folder. The result tells them apart: a guard for the primary, a null pointer for a launch
 * that was handed over, an error otherwise. Since claim waits for an answer, a hand-over needs
 * listen called on the first guard beforehand.
 */
#include "shell/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

namespace shell {
namespace {

class InstanceGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "parvela-instance.XXXXXX").string();
    // mkdtemp writes the unique suffix over the six X characters in place, so it needs a writable
    // buffer.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // This inner folder does not exist yet, so claim has to create it and the mode checked in the
    // first test is the one claim gave it.
    folder_ = std::filesystem::path(pattern) / "com.tolvane.parvela";
  }
  void TearDown() override { std::filesystem::remove_all(folder_.parent_path()); }

  std::filesystem::path folder_;
};

TEST_F(InstanceGuardTest, SecondLaunchHandsItsArgumentsToTheFirst) {
  auto first = InstanceGuard::claim(folder_, {{"parvela"}, "/"});
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);
  std::mutex mutex;
  std::condition_variable heard;
  std::vector<Launch> launches;
  (*first)->listen([&](Launch launch) {
    std::lock_guard lock(mutex);
    launches.push_back(std::move(launch));
    heard.notify_all();
  });

  auto second = InstanceGuard::claim(folder_, {{"parvela", "--x", "é"}, "/home/u"});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);  // not primary

  // The predicate also covers a launch heard before the wait began; the assertion ends the test
  // before launches[0] could read an empty list.
  std::unique_lock lock(mutex);
  ASSERT_TRUE(heard.wait_for(lock, std::chrono::seconds(5), [&] { return !launches.empty(); }));
  EXPECT_EQ(launches[0].args, (std::vector<std::string>{"parvela", "--x", "é"}));
  EXPECT_EQ(launches[0].working_folder, "/home/u");

  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(InstanceGuardTest, ALeftoverSocketOfAnEndedInstanceIsReplaced) {
  {
    auto ended = InstanceGuard::claim(folder_, {{"parvela"}, "/"});
    ASSERT_TRUE(ended && *ended);
  }
  // A stale socket file with nobody listening, as a crash leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const auto path = (folder_ / "instance.sock").string();
  std::strcpy(address.sun_path, path.c_str());
  // bind creates the socket file and fails if the path exists, so the ended guard must have left
  // none; close does not remove the file.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  auto next = InstanceGuard::claim(folder_, {{"parvela"}, "/"});
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(*next, nullptr);
}

TEST_F(InstanceGuardTest, ALockHolderThatNeverAnswersIsAnErrorNotASecondPrimary) {
  auto first = InstanceGuard::claim(folder_, {{"parvela"}, "/"});
  ASSERT_TRUE(first && *first);
  // The first instance holds the lock but is not listening (listen() not called): the socket
  // accepts into its backlog but never answers.
  const auto started = std::chrono::steady_clock::now();
  auto second = InstanceGuard::claim(folder_, {{"parvela"}, "/"});
  EXPECT_FALSE(second);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(InstanceGuardTest, RefusesASocketPathTheKernelWouldCut) {
  // A Unix socket path holds 108 bytes on Linux, so 120 characters overflow it wherever the
  // temporary folder lies, yet stay below the usual 255 for one name.
  auto deep = folder_.parent_path() / std::string(120, 'x');
  auto claimed = InstanceGuard::claim(deep, {{"parvela"}, "/"});
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().find("too long"), std::string::npos) << claimed.error();
}

}  // namespace
}  // namespace shell
