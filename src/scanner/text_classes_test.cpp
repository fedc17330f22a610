#include "scanner/text_classes.h"

#include <gtest/gtest.h>

#include <string>

namespace scanner::detail {
namespace {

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
