/*
 * Checks the timestamp text for chosen times, covering fraction lengths, day rollover, a leap day
 * and a time before the epoch. The current time cannot be compared with a fixed text, so only its
 * shape and its sort order are tested.
 */
#include "util/timestamp.h"

#include <string_view>

#include <gtest/gtest.h>

namespace util {
namespace {

using namespace std::chrono;

TEST(TimestampTest, FormatsUtcWithTheFewestExactFractionDigits) {
  const sys_time<nanoseconds> base = sys_days{2025y / March / 1} + 9h + 15min;
  // Offsets are added to 09:15:00, so 14h + 45min lands exactly on the next midnight and changes
  // the date. 100000010ns ends in a zero but is not a multiple of 1000, so it keeps all nine
  // digits.
  const struct {
    nanoseconds offset;
    const char* text;
  } cases[] = {
      {0ns, "2025-03-01T09:15:00+00:00"},
      {250ms, "2025-03-01T09:15:00.250+00:00"},
      {1ms, "2025-03-01T09:15:00.001+00:00"},
      {123456us, "2025-03-01T09:15:00.123456+00:00"},
      {1us, "2025-03-01T09:15:00.000001+00:00"},
      {1ns, "2025-03-01T09:15:00.000000001+00:00"},
      {999999999ns, "2025-03-01T09:15:00.999999999+00:00"},
      {100000010ns, "2025-03-01T09:15:00.100000010+00:00"},
      {14h + 44min + 59s, "2025-03-01T23:59:59+00:00"},
      {14h + 45min, "2025-03-02T00:00:00+00:00"},
  };
  for (const auto& c : cases) {
    // The sum is in nanoseconds, and a time point does not convert implicitly to a coarser clock
    // unit, hence the cast.
    EXPECT_EQ(format_rfc3339_utc(time_point_cast<system_clock::duration>(base + c.offset)), c.text);
  }
}

TEST(TimestampTest, FormatsLeapDaysAndTimesBeforeTheEpoch) {
  EXPECT_EQ(format_rfc3339_utc(sys_days{2024y / February / 29} + 12h), "2024-02-29T12:00:00+00:00");
  EXPECT_EQ(format_rfc3339_utc(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
  // Half a second before the epoch is 23:59:59.5 of the day before, not 00:00:00.5.
  EXPECT_EQ(format_rfc3339_utc(system_clock::time_point{} - 500ms),
            "1969-12-31T23:59:59.500+00:00");
}

TEST(TimestampTest, NowHasTheFixedShapeAndSortsAfterAnEarlierTime) {
  const std::string now = now_rfc3339_utc();
  // "YYYY-MM-DDTHH:MM:SS", then nothing or a point and 3, 6 or 9 digits, then "+00:00".
  const std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
  // The 6 is the length of "+00:00". Stopping here on a short text keeps now[i] in range and the
  // subtraction below from wrapping.
  ASSERT_GE(now.size(), pattern.size() + 6) << now;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A "d" stands for a digit; at the other positions this only requires something that is not a
    // digit.
    EXPECT_EQ(pattern[i] == 'd', now[i] >= '0' && now[i] <= '9') << now;
  }
  EXPECT_TRUE(now.ends_with("+00:00")) << now;
  const std::size_t fraction = now.size() - pattern.size() - 6;
  // The point plus 3, 6 or 9 digits gives 4, 7 or 10.
  EXPECT_TRUE(fraction == 0 || fraction == 4 || fraction == 7 || fraction == 10) << now;
  EXPECT_LT(std::string("2025-03-01T09:15:00+00:00"), now);
}

}  // namespace
}  // namespace util
