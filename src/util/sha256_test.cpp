/*
 * Checks the hexadecimal conversion and the SHA-256 wrapper, first against known digests, then by
 * comparing incremental hashing with hashing in one call.
 */
#include "util/sha256.h"

#include <string>

#include <gtest/gtest.h>

#include "util/hex.h"

namespace util {
namespace {

TEST(HexTest, WritesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(to_hex(std::string_view("")), "");
  // The explicit length 4 is needed because the literal starts with a zero byte, where a view made
  // from the pointer alone would end.
  EXPECT_EQ(to_hex(std::string_view("\x00\x0f\xa5\xff", 4)), "000fa5ff");
}

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, FinishLeavesTheStateAndCopiesRunIndependently) {
  Sha256 hash;
  hash.update(std::string_view("a"));
  // Copied after "a": the later "bc" must reach only hash and the "x" only branch, giving "abc"
  // and "ax".
  Sha256 branch = hash;
  EXPECT_EQ(hash.finish_hex(), sha256_hex("a"));
  hash.update(std::string_view("bc"));
  EXPECT_EQ(hash.finish_hex(), sha256_hex("abc"));
  EXPECT_EQ(hash.finish_hex(), sha256_hex("abc"));
  branch.update(std::string_view("x"));
  EXPECT_EQ(branch.finish_hex(), sha256_hex("ax"));
}

TEST(Sha256Test, ChunkedUpdatesEqualOneUpdate) {
  std::string data(10000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  Sha256 hash;
  // 10000 bytes go in as 4096, 4096 and 1808; substr shortens the last piece.
  for (std::size_t i = 0; i < data.size(); i += 4096) {
    hash.update(std::string_view(data).substr(i, 4096));
  }
  EXPECT_EQ(hash.finish_hex(), sha256_hex(data));
}

}  // namespace
}  // namespace util
