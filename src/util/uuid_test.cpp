/*
 * Draws 200 ids from new_uuid_v4, checks the shape of each and expects no repeats.
 */
#include "util/uuid.h"

#include <set>
#include <string_view>

#include <gtest/gtest.h>

namespace util {
namespace {

// "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx" with lower-case hex digits and V one of 8, 9, a, b.
bool has_uuid_v4_shape(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    // Fails both for a missing hyphen and for one in the wrong place.
    if (hyphen != (c == '-')) return false;
    if (!hyphen && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // Positions 14 and 19 open the third and fourth groups; the length check above keeps them in
  // range.
  return id[14] == '4' && std::string_view("89ab").find(id[19]) != std::string_view::npos;
}

TEST(UuidTest, IsHyphenatedLowerCaseVersion4WithTheRfcVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_TRUE(has_uuid_v4_shape(id)) << id;
    // Moved only after the assertion, whose message still needs the text.
    seen.insert(std::move(id));
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace util
