/*
 * Builds the path of the desktop app's socket from the environment. Variables are read through the
 * lookup passed in, so callers can substitute their own for the process environment.
 */
#include "websocket/rpc/rpc_socket_path.h"

#include <charconv>
#include <cstdlib>

namespace discord::rpc {

const char* ProcessEnvironment(const char* name) { return std::getenv(name); }

int32_t FirstSocketIndex(const EnvironmentLookup& environment) {
  const char* value = environment("DISCORD_INSTANCE_ID");
  if (value == nullptr) {
    return 0;
  }
  // strtoll clamps values beyond the 64-bit range; they name no socket either way.
  const long long number = std::strtoll(value, nullptr, 10);
  // The unsigned steps drop the high half: 4294967297 becomes 1, while -2 stays -2.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(number)));
}

std::string SocketFolder(const EnvironmentLookup& environment) {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    if (const char* value = environment(name)) {
      return value;
    }
  }
  return "/tmp";
}

std::string SocketPath(std::string_view folder, int32_t index) {
  std::string path(folder);
  path += "/discord-ipc-";
  // The longest int32_t, "-2147483648", takes 11 characters, so the conversion cannot run out of
  // room.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof(digits), index).ptr;
  path.append(digits, end);
  return path;
}

}  // namespace discord::rpc
