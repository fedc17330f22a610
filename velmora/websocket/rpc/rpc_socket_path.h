// Where the Discord desktop app listens: a stream socket "discord-ipc-<index>" in the first
// folder named by XDG_RUNTIME_DIR, TMPDIR, TMP or TEMP (set but empty counts as set), else /tmp.
// The first index comes from DISCORD_INSTANCE_ID, else 0; a connection tries the indices from
// there up to 9.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace discord::rpc {

inline constexpr int32_t kLastSocketIndex = 9;

// Reads one environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The process environment.
const char* ProcessEnvironment(const char* name);

// DISCORD_INSTANCE_ID read as a decimal number (leading blanks and a sign allowed, trailing
// bytes ignored, the low 32 bits kept); 0 when unset or when it holds no leading number.
int32_t FirstSocketIndex(const EnvironmentLookup& environment);

std::string SocketFolder(const EnvironmentLookup& environment);

// The folder is used as given: a trailing slash gives a double slash, which the system accepts.
std::string SocketPath(std::string_view folder, int32_t index);

}  // namespace discord::rpc
