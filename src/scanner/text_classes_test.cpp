#include "scanner/text_classes.h"

#include <gtest/gtest.h>

#include <string>

#include "files/utf8.h"

namespace scanner::detail {
namespace {

// The validator skips ASCII in strides; every kind of bad sequence is placed before, inside
// and after a stride, and the answer must match the byte-by-byte validator of the files module.
TEST(TextClassesTest, Utf8ValidationAgreesWithTheReference) {
  const std::string sequences[] = {
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x9A\x80", "\xC3\x28",
      "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82",
      "\x80",     "\xFF",         "\xF0\x9F\x9A",     "\xEF\xBF\xBF",
  };
  for (const std::string& sequence : sequences) {
    for (std::size_t before : {0, 7, 15, 16, 17, 31}) {
      for (std::size_t after : {0, 1, 20}) {
        std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
        EXPECT_EQ(is_utf8(text), files::utf8::is_valid(text))
            << "sequence of " << sequence.size() << " bytes after " << before;
      }
    }
  }
}

TEST(TextClassesTest, WordAndSpaceCharactersAreUnicodes) {
  const std::string text = "a\u00e9\u0301\u203f\u0661 \u00a0\u3000-";
  EXPECT_TRUE(is_word_at(text, 0));          // a
  EXPECT_TRUE(is_word_at(text, 1));          // é
  EXPECT_TRUE(is_word_at(text, 3));          // combining acute accent
  EXPECT_TRUE(is_word_at(text, 5));          // undertie (connector punctuation)
  EXPECT_TRUE(is_word_at(text, 8));          // Arabic-Indic digit one
  EXPECT_FALSE(is_word_at(text, 10));        // space
  EXPECT_TRUE(is_white_space_at(text, 11));  // no-break space
  EXPECT_TRUE(is_white_space_at(text, 13));  // ideographic space
  EXPECT_FALSE(is_word_at(text, 16));        // hyphen
  EXPECT_FALSE(is_word_at(text, text.size()));
  EXPECT_TRUE(is_word_before(text, 10));  // after the digit
  EXPECT_FALSE(is_word_before(text, 0));
}

}  // namespace
}  // namespace scanner::detail
