/*
 * Checks timestamp parsing against a table of texts, and id conversion at its bit boundaries. An
 * empty optional in the table means the text must be refused. The refused texts mostly differ from
 * a valid one in a single respect, so a failure points to the rule that broke.
 */
#include "common/time_utils.h"

#include <gtest/gtest.h>

namespace discord::util {
namespace {

int64_t Seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

TEST(TimeUtilsTest, ParsesUtcTimestampsToWholeSeconds) {
  constexpr int64_t kMay1Noon = 1714564800;  // 2024-05-01T12:00:00Z
  const struct {
    std::string_view text;
    std::optional<int64_t> seconds;
  } cases[] = {
      {"2024-05-01T12:00:00Z", kMay1Noon},
      {"2024-05-01T12:00:00.123456+00:00", kMay1Noon},
      {"2024-05-01T12:00:00+00:00", kMay1Noon},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"1970-01-01T00:00:01Z", 1},
      {"1970-01-01T00:00:00Z", std::nullopt},  // the epoch itself
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"2024-05-01T12:00:00+02:00", std::nullopt},
      {"2024-05-01T12:00:00z", std::nullopt},
      {"2024-05-01T12:00:00", std::nullopt},
      {"2024-05-01 12:00:00Z", std::nullopt},
      {"2024-13-01T12:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},  // beyond the clock's range
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"24-05-01T12:00:00Z", std::nullopt},
      {"2024-5-01T12:00:00Z", std::nullopt},
      {"Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseISO8601(c.text);
    // ASSERT rather than EXPECT: it leaves the test on a mismatch, so the comparison below never
    // dereferences an empty expected value.
    ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
    if (parsed) {
      EXPECT_EQ(Seconds(*parsed), *c.seconds) << c.text;
    }
  }
}

TEST(TimeUtilsTest, SnowflakesCountFromTheServiceEpoch) {
  EXPECT_EQ(MsFromSnowflake(0), 1'420'070'400'000u);
  EXPECT_EQ(MsFromSnowflake(uint64_t{1000} << 22), 1'420'070'401'000u);
  // 0x3fffff sets all 22 low bits, and the result must still equal the one for 1000 << 22 alone.
  EXPECT_EQ(MsFromSnowflake((uint64_t{1000} << 22) | 0x3fffff), 1'420'070'401'000u);
  // The largest id leaves 42 bits after the shift, so adding the epoch cannot overflow 64 bits.
  EXPECT_EQ(MsFromSnowflake(~uint64_t{0}), (~uint64_t{0} >> 22) + 1'420'070'400'000u);
}

}  // namespace
}  // namespace discord::util
