/*
 * Formats a system clock time as UTC text by splitting it into a calendar day, a time of day and a
 * nanosecond remainder, then adding the fraction and offset.
 */
#include "util/timestamp.h"

#include <cstdint>
#include <cstdio>

namespace util {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor, not a cast: times before 1970 must still count the fraction forward from the second.
  const auto nanos = time_point_cast<nanoseconds>(time);
  // Half a second before the epoch floors to the day 1969-12-31, leaving a clock of 23:59:59 and a
  // fraction of 500000000.
  const auto day = floor<days>(nanos);
  const year_month_day date(day);
  const hh_mm_ss clock(floor<seconds>(nanos - day));
  const auto fraction = static_cast<std::uint32_t>((nanos - floor<seconds>(nanos)).count());

  char buffer[48];
  int length = std::snprintf(
      buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()));
  std::string text(buffer, static_cast<std::size_t>(length));
  if (fraction != 0) {
    // Padding to nine digits keeps leading zeros through the cut below: 1 ms is 1000000, written
    // "001000000" and cut to "001".
    std::snprintf(buffer, sizeof buffer, "%09u", static_cast<unsigned>(fraction));
    std::string digits(buffer, 9);
    // Tested before 1000, because multiples of 1000000 also divide by 1000 and would otherwise get
    // six digits.
    if (fraction % 1000000 == 0) {
      digits.resize(3);
    } else if (fraction % 1000 == 0) {
      digits.resize(6);
    }
    text += '.';
    text += digits;
  }
  text += "+00:00";
  return text;
}

std::string now_rfc3339_utc() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

}  // namespace util
