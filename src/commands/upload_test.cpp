#include "commands/upload.h"

#include <gtest/gtest.h>

namespace commands {
namespace {

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(HistoryTitleTest, TrimsUnicodeBlanksAndKeeps180Characters) {
  struct Case {
    std::string title;
    std::string stored;
  };
  const Case cases[] = {
      {"  Rapport \t\n", "Rapport"},
      {"", ""},
      {" \u00a0\u3000 ", ""},                              // only blanks (no-break and ideographic)
      {"\u2003Note\u2029", "Note"},                        // em space, paragraph separator
      {"a  b", "a  b"},                                    // inner blanks stay
      {repeated("\u00e9", 200), repeated("\u00e9", 180)},  // 180 characters, 360 bytes
      {" " + repeated("x", 180) + " ", repeated("x", 180)},
      {repeated("\U0001F600", 181), repeated("\U0001F600", 180)},
  };
  for (const auto& c : cases) EXPECT_EQ(history_title(c.title), c.stored) << c.title;
}

TEST(UploadInputTest, ClampsTheLifetimeAndCopiesTheRest) {
  files::PreparedFile prepared;
  prepared.path = "/tmp/job/notes.zip";
  prepared.file_name = "notes.zip";
  prepared.content_type = "application/zip";
  prepared.size = 42;
  models::UploadRequest request{"draft", " Titre ", "desc", 0, false};
  struct Case {
    std::uint64_t ttl;
    std::uint64_t lifetime;
  };
  for (auto [ttl, lifetime] :
       {Case{0, 3600}, Case{3600, 3600}, Case{86400, 86400}, Case{604800, 604800},
        Case{10'000'000, 604800}, Case{UINT64_MAX, 604800}}) {
    request.ttl_seconds = ttl;
    auto input = upload_input("job", prepared, request);
    EXPECT_EQ(input.lifetime_seconds, lifetime) << ttl;
    EXPECT_EQ(input.job_id, "job");
    EXPECT_EQ(input.path, prepared.path);
    EXPECT_EQ(input.file_name, "notes.zip");
    EXPECT_EQ(input.content_type, "application/zip");
    EXPECT_EQ(input.size, 42u);
    EXPECT_EQ(input.title, " Titre ");  // untrimmed: only the history row trims
    EXPECT_EQ(input.description, "desc");
  }
}

}  // namespace
}  // namespace commands
