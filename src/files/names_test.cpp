#include "files/names.h"

#include <gtest/gtest.h>

#include <string>

namespace files {
namespace {

struct SanitizeCase {
  std::string name;
  std::string fallback;
  std::string expected;
};

TEST(SanitizeFileName, ReplacesTrimsAndFallsBack) {
  const SanitizeCase cases[] = {
      {"", "snippet.txt", "snippet.txt"},
      {"   ", "snippet.txt", "snippet.txt"},
      {"...", "snippet.txt", "snippet.txt"},
      {"../../etc/passwd", "f", "_.._etc_passwd"},
      {"a:b|c", "f", "a_b_c"},
      {"q\"*<>?\\x", "f", "q______x"},
      {"tab\there\x7f", "f", "tab_here_"},
      {"\xC2\x85"
       "x",
       "f", "_x"},  // U+0085 is a C1 control
      {" . name . ", "f", "name"},
      // Blanks between dots leave "." or ".." after the trims: such a name is no name.
      {". .. .", "f", "f"},
      {". . .", "f", "f"},
      {". ... .", "f", "..."},
      // Non-ASCII white space counts as white space: U+3000 and U+00A0.
      {"\xE3\x80\x80report.pdf\xC2\xA0", "f", "report.pdf"},
      {"caf\xC3\xA9.txt", "f", "caf\xC3\xA9.txt"},
      // Not UTF-8: each bad byte becomes U+FFFD.
      {"a\xFF"
       "b",
       "f",
       "a\xEF\xBF\xBD"
       "b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.name, c.fallback), c.expected) << c.name;
  }
}

TEST(SanitizeFileName, CutsAt180CharactersNotBytes) {
  // The 180th character is a dot: nothing is trimmed after the cut.
  const std::string name = std::string(179, 'a') + "." + std::string(20, 'b');
  EXPECT_EQ(sanitize_file_name(name, "f"), std::string(179, 'a') + ".");

  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "\xC3\xA9";
  const std::string kept = sanitize_file_name(accented, "f");
  EXPECT_EQ(kept.size(), 360u);
}

TEST(SafeRelativeString, SanitisesComponentsAndRefusesEscapes) {
  EXPECT_EQ(safe_relative_string("a/b.txt").value(), "a/b.txt");
  EXPECT_EQ(safe_relative_string("./a//./b:c").value(), "a/b_c");
  EXPECT_EQ(safe_relative_string("").value(), "");
  EXPECT_EQ(safe_relative_string("a/.../b").value(), "a/file/b");
  EXPECT_EQ(safe_relative_string(". .. ./. ./k.env").value(), "file/file/k.env");
  EXPECT_EQ(safe_relative_string("dir/\xFF").value(), "dir/\xEF\xBF\xBD");
  for (const char* unsafe : {"/etc/passwd", "a/../../b", "..", "a/.."}) {
    auto result = safe_relative_string(unsafe);
    ASSERT_FALSE(result) << unsafe;
    EXPECT_EQ(result.error().code(), "INVALID_INPUT");
    EXPECT_EQ(result.error().message(), "An unsafe archive path was rejected.");
  }
}

TEST(ExtensionOf, FollowsTheLastDotOfTheFileName) {
  EXPECT_EQ(extension_of("dir.d/archive.tar.gz"), "gz");
  EXPECT_EQ(extension_of(".env"), "");
  EXPECT_EQ(extension_of("prod.env"), "env");
  EXPECT_EQ(extension_of("..env"), "env");
  EXPECT_EQ(extension_of("Makefile"), "");
  EXPECT_EQ(extension_of("dir.d/"), "");
}

}  // namespace
}  // namespace files
