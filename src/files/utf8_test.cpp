/*
 * Pins the UTF-8 helpers to hand-written byte sequences, both well formed and broken. Validation
 * is tried at many offsets, while replacement and cutting are checked on short strings.
 */
#include "files/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace files::utf8 {
namespace {

// The validator crosses ASCII in strides of 16 and 8 bytes: every kind of sequence is placed
// before, across and after a stride boundary.
TEST(Utf8Test, ValidationHoldsWhereverTheSequenceFalls) {
  const struct {
    std::string bytes;
    bool valid;
  } sequences[] = {
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x9A\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xC3\x28", false},
      {"\xC0\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xE2\x82", false},
      {"\x80", false},
      {"\xFF", false},
      {"\xF0\x9F\x9A", false},
  };
  for (const auto& sequence : sequences) {
    for (std::size_t before : {0, 7, 8, 15, 16, 17, 31}) {
      for (std::size_t after : {0, 1, 20}) {
        // With 15 bytes before C3 A9, the 16-byte block is refused, the first 8 bytes are skipped,
        // and the next 7 are crossed singly before decoding.
        const std::string text =
            std::string(before, 'a') + sequence.bytes + std::string(after, 'b');
        EXPECT_EQ(is_valid(text), sequence.valid)
            << "sequence of " << sequence.bytes.size() << " bytes after " << before;
      }
    }
  }
}

TEST(Utf8Test, LossyReplacesEachIllFormedPartAndCutsKeepCharactersWhole) {
  // The literals are split because "\xFFb" would read b as another hex digit. The truncated E2 82
  // yields one replacement, not two.
  EXPECT_EQ(lossy("a\xFF"
                  "b\xE2\x82"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  const std::string text = "ab\xE2\x82\xAC";  // "ab€"
  // Byte 3 is a continuation byte, so the cut moves back to the lead byte at 2.
  EXPECT_EQ(floor_boundary(text, 3), 2u);
  EXPECT_EQ(floor_boundary(text, 5), 5u);
  EXPECT_EQ(floor_boundary(text, 9), 5u);
}

}  // namespace
}  // namespace files::utf8
