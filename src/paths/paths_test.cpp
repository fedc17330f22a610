/*
 * Checks which folder is chosen, how it is created and what happens when it cannot be. The fixture
 * redirects HOME and the XDG variables, which belong to the whole process, so these tests must not
 * run beside others in the same process that depend on them. data_dir and cache_dir read the
 * environment on each call, so a change made inside a test takes effect at once.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace paths {
namespace {

namespace fs = std::filesystem;

// Points HOME and the XDG variables at a scratch folder and puts them back afterwards.
class PathsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "parvela-paths-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern holds the real folder name only
    // after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      // None records a variable that was unset, as distinct from one set to empty text, so
      // TearDown can unset it again.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    set("HOME", (root_ / "home").string());
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
    fs::remove_all(root_);
  }
  static void set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
  static unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(PathsTest, UsesXdgFoldersAndCreatesThemPrivate) {
  set("XDG_DATA_HOME", (root_ / "data").string());
  set("XDG_CACHE_HOME", (root_ / "deep/cache").string());
  const auto data = data_dir();
  // Neither "deep" nor "deep/cache" exists yet, so this also covers creating missing ancestors.
  const auto cache = cache_dir();
  ASSERT_TRUE(data) << data.error();
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(*data, root_ / "data/com.tolvane.parvela");
  EXPECT_EQ(*cache, root_ / "deep/cache/com.tolvane.parvela");
  EXPECT_EQ(mode_of(*data), 0700u);
  EXPECT_EQ(mode_of(*cache), 0700u);
}

// Covers an empty and a relative value, both of which must give way to the home folder.
TEST_F(PathsTest, FallsBackToHomeWhenXdgIsUnsetEmptyOrRelative) {
  set("XDG_CACHE_HOME", "relative/cache");
  set("XDG_DATA_HOME", "");
  EXPECT_EQ(data_dir().value(), root_ / "home/.local/share/com.tolvane.parvela");
  EXPECT_EQ(cache_dir().value(), root_ / "home/.cache/com.tolvane.parvela");
}

TEST_F(PathsTest, TightensAnExistingFolderAndKeepsItsContent) {
  const fs::path dir = root_ / "home/.local/share/com.tolvane.parvela";
  fs::create_directories(dir);
  std::ofstream(dir / "parvela.sqlite3") << "kept";
  // 02755 adds the setgid bit to the usual 0755, so the check below proves that special bits are
  // cleared too.
  ASSERT_EQ(chmod(dir.c_str(), 02755), 0);
  ASSERT_EQ(data_dir().value(), dir);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(fs::exists(dir / "parvela.sqlite3"));
  // A second call finds it as it should be and changes nothing.
  ASSERT_TRUE(data_dir());
  EXPECT_EQ(mode_of(dir), 0700u);
}

// mkdir reports that the name exists, which is tolerated, and it is then opening it as a folder
// that fails.
TEST_F(PathsTest, AFileInThePlaceOfTheFolderIsAnIoError) {
  fs::create_directories(root_ / "home/.cache");
  std::ofstream(root_ / "home/.cache/com.tolvane.parvela") << "not a folder";
  const auto cache = cache_dir();
  ASSERT_FALSE(cache);
  EXPECT_EQ(cache.error().code(), "IO_ERROR");
  // The cause must name the path, so that the failing folder can be told from the error.
  EXPECT_NE(cache.error().internal_cause()->find("com.tolvane.parvela"), std::string::npos);
}

}  // namespace
}  // namespace paths
