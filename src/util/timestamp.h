#pragma once

#include <chrono>
#include <string>

namespace util {

// RFC 3339 text in UTC: "2025-03-01T09:15:00.250+00:00". Seconds always; a fraction only when
// the sub-second part is not zero, with 3, 6 or 9 digits (the fewest that show it exactly); the
// offset is always "+00:00", never "Z". Texts of this form sort chronologically as plain text
// (for years 0000 to 9999, which covers every time the system clock can hold).
std::string format_rfc3339_utc(std::chrono::system_clock::time_point time);

// The current time in the form above.
std::string now_rfc3339_utc();

}  // namespace util
