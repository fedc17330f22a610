// What libvelmora.so shows the programs that load it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
    output.append(buffer, read);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

// The exported interface as built so far; it grows with the Discord_ functions.
const std::set<std::string> kExportedInterface = {};

TEST(LibraryTest, ExportsOnlyTheDiscordInterface) {
  const std::string listing =
      RunCommand(std::string("nm -D --defined-only '") + VELMORA_SHARED_LIBRARY + "'");
  std::set<std::string> exported;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string name = line.substr(line.find_last_of(' ') + 1);
    EXPECT_TRUE(name.starts_with("Discord_")) << "exported: " << line;
    exported.insert(name);
  }
  EXPECT_EQ(exported, kExportedInterface);
}

// The dynamic loader is listed by optimised builds, which reach thread-local storage through it.
TEST(LibraryTest, NeedsOnlySystemLibraries) {
  const std::string listing =
      RunCommand(std::string("objdump -p '") + VELMORA_SHARED_LIBRARY + "' | grep NEEDED");
  std::istringstream lines(listing);
  std::string line;
  int needed = 0;
  while (std::getline(lines, line)) {
    ++needed;
    EXPECT_THAT(
        line,
        ::testing::MatchesRegex(
            R"(\s*NEEDED\s+(lib(jsoncpp|uv|pcre2-8|ssl|crypto|http_parser|stdc\+\+|m|gcc_s|c|asan|ubsan)|ld-linux-[a-z0-9_-]+)\.so\.[0-9.]+)"))
        << "unexpected dependency";
  }
  EXPECT_GT(needed, 0);
}

}  // namespace
