/*
 * Wraps the steady clock, and turns service ids and UTC texts into wall-clock times. Parsing
 * checks the suffix, length and separators first, then reads the digits, checks their ranges and
 * counts days from 1970. A failed check returns an empty optional.
 */
#include "common/time_utils.h"

namespace discord::util {
namespace {

constexpr uint64_t kServiceEpochMs = 1'420'070'400'000;

// Reads exactly `digits` decimal digits at `at`; -1 when any of them is not a digit.
int ReadDigits(std::string_view text, size_t at, size_t digits) {
  int value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') {
      return -1;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, era
  // 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::chrono::steady_clock::time_point SteadyClockNow() { return std::chrono::steady_clock::now(); }

// The low 22 bits are dropped, so ids that differ only there give the same millisecond.
uint64_t MsFromSnowflake(uint64_t snowflake) { return (snowflake >> 22) + kServiceEpochMs; }

std::optional<std::chrono::system_clock::time_point> ParseISO8601(std::string_view text) {
  constexpr std::string_view kPattern = "0000-00-00T00:00:00";
  if (text.size() < 6) {
    return std::nullopt;
  }
  if (!text.ends_with("Z") && !text.ends_with("+00:00")) {
    return std::nullopt;
  }
  // This must come before the pattern loop and ReadDigits, which index the text without checking
  // its length.
  if (text.size() < kPattern.size()) {
    return std::nullopt;
  }
  for (size_t i = 0; i < kPattern.size(); ++i) {
    if (kPattern[i] != '0' && text[i] != kPattern[i]) {
      return std::nullopt;
    }
  }
  const int year = ReadDigits(text, 0, 4);
  const int month = ReadDigits(text, 5, 2);
  const int day = ReadDigits(text, 8, 2);
  const int hour = ReadDigits(text, 11, 2);
  const int minute = ReadDigits(text, 14, 2);
  const int second = ReadDigits(text, 17, 2);
  // ReadDigits reports a non-digit as -1, which the lower bounds reject. Second 60 is accepted and
  // counts as the start of the next minute.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  const int64_t seconds =
      DaysFromCivil(year, month, day) * 86400 + int64_t{hour} * 3600 + minute * 60 + second;
  // The system clock counts nanoseconds in 64 bits: it ends in the year 2262.
  constexpr int64_t kLastSecond =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max())
          .count();
  // The upper bound keeps the conversion to the clock's finer ticks from overflowing, as year 9999
  // would.
  if (seconds <= 0 || seconds > kLastSecond) {
    return std::nullopt;
  }
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

}  // namespace discord::util
