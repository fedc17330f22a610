/*
 * Runs the option reader over made-up command lines and checks what turns automation on and when
 * replacement service addresses are accepted. Calls go through one helper that sets or clears the
 * process-wide PARVELA_AUTOMATION before reading and clears it afterwards, so a test depends
 * neither on the environment it was started in nor on the test before it.
 */
#include "app_main/program_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace parvela {
namespace {

tl::expected<ProgramOptions, std::string> read(std::vector<std::string> arguments,
                                               const char* automation_variable = nullptr) {
  if (automation_variable != nullptr) {
    ::setenv("PARVELA_AUTOMATION", automation_variable, 1);
  } else {
    ::unsetenv("PARVELA_AUTOMATION");
  }
  arguments.insert(arguments.begin(), "parvela");
  std::vector<char*> argv;
  // Pointers are taken only after the insert above, which may move the strings, and stay valid
  // while `arguments` lives.
  for (auto& argument : arguments) argv.push_back(argument.data());
  auto options = read_program_options(static_cast<int>(argv.size()), argv.data());
  ::unsetenv("PARVELA_AUTOMATION");
  return options;
}

TEST(ProgramOptionsTest, AutomationFromTheFlagOrTheVariable) {
  EXPECT_FALSE(read({})->automation);
  EXPECT_FALSE(read({}, "0")->automation);
  EXPECT_TRUE(read({}, "1")->automation);
  EXPECT_TRUE(read({"--automation"})->automation);
  EXPECT_FALSE(read({"some-file.txt"})->automation);  // other arguments are not ours
}

TEST(ProgramOptionsTest, ServiceBasesOnlyWithAutomation) {
  auto driven = read({"--automation", "--tolvane-base", "https://127.0.0.1:8443"});
  ASSERT_TRUE(driven) << driven.error();
  EXPECT_EQ(driven->bases.apply().tolvane.api, "127.0.0.1:8443");
  EXPECT_TRUE(read({"--tolvane-base", "https://127.0.0.1:8443"}, "1"));

  // Without automation the address is refused outright, not ignored, and the text must name the
  // missing flag.
  auto plain = read({"--tolvane-base", "https://127.0.0.1:8443"});
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().find("--automation"), std::string::npos) << plain.error();
  EXPECT_FALSE(read({"--automation", "--gofile-api-base", "http://host"}));
  EXPECT_FALSE(read({"--automation", "--gofile-api-base"}));
}

}  // namespace
}  // namespace parvela
