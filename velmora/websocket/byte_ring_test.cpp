#include "websocket/byte_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace discord {
namespace {

std::vector<uint8_t> Sequence(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(ByteRingTest, BytesComeOutOnceInOrderAcrossTheWrap) {
  ByteRing ring;
  uint8_t next = 0;
  uint8_t expected = 0;
  // Uneven pieces walk the positions round the end of the buffer many times.
  for (size_t piece : {1000u, 3000u, 4096u, 17u, 4095u, 2048u, 4096u}) {
    const std::vector<uint8_t> in = Sequence(piece, next);
    const size_t taken = ring.Append(in.data(), in.size());
    EXPECT_EQ(taken, std::min<size_t>(piece, ByteRing::kCapacity));
    next = static_cast<uint8_t>(next + taken);
    std::vector<uint8_t> out(ring.Size());
    ASSERT_EQ(ring.Take(out.data(), out.size()), out.size());
    for (uint8_t byte : out) ASSERT_EQ(byte, expected++);
    EXPECT_TRUE(ring.Empty());
  }
}

TEST(ByteRingTest, FullRingTakesNothingAndRegionsFollowTheWrap) {
  ByteRing ring;
  const std::vector<uint8_t> bytes = Sequence(ByteRing::kCapacity, 0);
  ASSERT_EQ(ring.Append(bytes.data(), 4000), 4000u);
  EXPECT_EQ(ring.Append(bytes.data(), 200), 96u);
  EXPECT_TRUE(ring.Full());
  EXPECT_EQ(ring.Append(bytes.data(), 1), 0u);

  size_t length = 0;
  ring.FreeRegion(&length);
  EXPECT_EQ(length, 0u);

  std::vector<uint8_t> out(3000);
  ring.Take(out.data(), out.size());
  // Free room is 3,000 bytes, but only from the start of the buffer.
  uint8_t* region = ring.FreeRegion(&length);
  EXPECT_EQ(length, 3000u);
  region[0] = 0xab;
  ring.Commit(1);
  EXPECT_EQ(ring.Size(), 1097u);

  // The oldest bytes run to the end of the buffer first, then wrap.
  const uint8_t* unsent = ring.UnsentRegion(&length);
  EXPECT_EQ(length, 1096u);
  EXPECT_EQ(unsent[0], static_cast<uint8_t>(3000));
  ring.Consume(length);
  unsent = ring.UnsentRegion(&length);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(unsent[0], 0xab);
}

}  // namespace
}  // namespace discord
