// Time helpers of the library: the monotonic clock, service ids and ISO 8601 texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace discord::util {

std::chrono::steady_clock::time_point SteadyClockNow();

// Milliseconds since the Unix epoch at which a service id was made:
// (id >> 22) + 1,420,070,400,000 (the service epoch, 2015-01-01T00:00:00Z).
uint64_t MsFromSnowflake(uint64_t snowflake);

// "YYYY-MM-DDTHH:MM:SS" followed by anything (fractions are ignored) and ending with "Z" or
// "+00:00"; whole seconds, UTC. Any other offset, a lower-case "z", a malformed or out-of-range
// field, an instant at or before the Unix epoch and one beyond the system clock's range (after
// 2262) give no value.
std::optional<std::chrono::system_clock::time_point> ParseISO8601(std::string_view text);

}  // namespace discord::util
