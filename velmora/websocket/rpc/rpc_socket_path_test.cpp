/*
 * Checks folder choice and index parsing against tables of made-up environments, so the results do
 * not depend on the variables of the machine running the tests. Each row becomes a lookup that is
 * passed to the functions under test, and the outcome is compared with a literal.
 */
#include "websocket/rpc/rpc_socket_path.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace discord::rpc {
namespace {

EnvironmentLookup Environment(std::map<std::string, std::string> variables) {
  // The lambda owns the map, so the returned pointers stay valid as long as the lookup itself
  // lives.
  return [variables = std::move(variables)](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found != variables.end() ? found->second.c_str() : nullptr;
  };
}

TEST(RpcSocketPathTest, FolderIsTheFirstVariableSetElseTmp) {
  const struct {
    std::map<std::string, std::string> variables;
    const char* path;
  } cases[] = {
      {{}, "/tmp/discord-ipc-0"},
      {{{"TEMP", "/e"}}, "/e/discord-ipc-0"},
      {{{"TEMP", "/e"}, {"TMP", "/d"}}, "/d/discord-ipc-0"},
      {{{"TMP", "/d"}, {"TMPDIR", "/c/"}}, "/c//discord-ipc-0"},
      {{{"TMPDIR", "/c"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}, "/run/user/7/discord-ipc-0"},
      // Set but empty still counts as set.
      {{{"TMPDIR", "/c"}, {"XDG_RUNTIME_DIR", ""}}, "/discord-ipc-0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SocketPath(SocketFolder(Environment(c.variables)), 0), c.path);
  }
}

TEST(RpcSocketPathTest, FirstIndexComesFromTheInstanceId) {
  const struct {
    const char* value;  // null: unset
    int32_t index;
  } cases[] = {
      {nullptr, 0}, {"3", 3},    {"12", 12}, {"  +7", 7},
      {"-2", -2},   {"5abc", 5}, {"abc", 0}, {"4294967297", 1},  // the low 32 bits
  };
  // A null value leaves the map empty, which tests the unset case apart from text without a
  // number, such as "abc".
  for (const auto& c : cases) {
    std::map<std::string, std::string> variables;
    if (c.value != nullptr) {
      variables["DISCORD_INSTANCE_ID"] = c.value;
    }
    EXPECT_EQ(FirstSocketIndex(Environment(variables)), c.index)
        << (c.value != nullptr ? c.value : "unset");
  }
  // A negative index keeps its sign, hence the two hyphens.
  EXPECT_EQ(SocketPath("/f", -2), "/f/discord-ipc--2");
}

}  // namespace
}  // namespace discord::rpc
