/*
 * Checks type detection on small files written to a scratch directory. One table of cases runs
 * each file through detect_mime and then passes the resulting type to is_text_type, as the two are
 * meant to work together. The other tests cover content far into a file, a path that does not
 * exist and the extension lookup by itself.
 */
#include "files/mime.h"

#include <gtest/gtest.h>

#include <string>

#include "files/test_files.h"

namespace files {
namespace {

using namespace std::string_literals;

// One file to write and the answers expected for it; `name` also labels a failure.
struct MimeCase {
  std::string name;
  // Content with zero bytes needs the s suffix on its literal, since a conversion from a plain
  // literal would stop at the first zero.
  std::string content;
  std::string mime;
  bool is_text;
};

TEST(DetectMime, LeadingBytesFirstThenExtensionThenOctetStream) {
  const MimeCase cases[] = {
      // Content wins over a misleading extension.
      {"photo.txt", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png", false},
      {"a.bin", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg", false},
      {"a", "GIF89a...."s, "image/gif", false},
      {"a", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp", false},
      {"a", "RIFF\x24\0\0\0WAVEfmt "s, "audio/x-wav", false},
      {"a",
       "\0\0\0\x20"
       "ftypisom\0\0\x02\0"s,
       "video/mp4", false},
      {"a",
       "\0\0\0\x1C"
       "ftypheic"s,
       "image/heic", false},
      {"a", "%PDF-1.7\n"s, "application/pdf", false},
      {"a", "PK\x03\x04\x14\0\0\0\0\0"s, "application/zip", false},
      {"a",
       "PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
       "mimetypeapplication/epub+zip"s,
       "application/epub+zip", false},
      {"a", "\x1F\x8B\x08\0"s, "application/gzip", false},
      {"a",
       "\x7F"
       "ELF\x02\x01\x01"s,
       "application/x-executable", false},
      {"a", "wOF2\0\x01\0\0"s, "font/woff2", false},
      {"a", "SQLite format 3\0"s, "application/vnd.sqlite3", false},
      {"a", std::string(257, '\0') + "ustar\0" + "00", "application/x-tar", false},
      // No signature: the extension decides, in any case.
      {"notes.MD", "# title\n", "text/markdown", true},
      {"config.json", "{}", "application/json", true},
      {"logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml", true},
      {"app.ts", "let x = 1;\n", "text/x-typescript", true},
      {"deploy.yml", "a: 1\n", "application/x-yaml", true},
      {"run.ps1", "Write-Host hi\n", "application/octet-stream", true},
      {"prod.env", "KEY=value\n", "application/octet-stream", true},
      // ".env" has no extension at all.
      {".env", "KEY=value\n", "application/octet-stream", false},
      {"README", "hello\n", "application/octet-stream", false},
      {"empty.txt", "", "text/plain", true},
      {"name.\xFF", "data", "application/octet-stream", false},
  };
  testing::ScratchDir dir;
  for (const auto& c : cases) {
    const auto path = dir / c.name;
    testing::write_file(path, c.content);
    auto mime = detect_mime(path);
    // Stops the test here on an error, because the next lines read the value.
    ASSERT_TRUE(mime) << c.name;
    EXPECT_EQ(*mime, c.mime) << c.name;
    EXPECT_EQ(is_text_type(*mime, path), c.is_text) << c.name;
    // Many cases share the name "a", so each file is removed before the next is written.
    std::filesystem::remove(path);
  }
}

TEST(DetectMime, SniffsOnlyTheFirst8KiB) {
  testing::ScratchDir dir;
  // A tar header signature just past the sniffed bytes is not seen.
  testing::write_file(dir / "late.tar", std::string(9000, 'a') + "ustar");
  // The leading bytes are all "a" and match no signature, so only the extension can give this
  // answer.
  EXPECT_EQ(detect_mime(dir / "late.tar").value(), "application/x-tar");  // by extension
  testing::write_file(dir / "late", std::string(9000, 'a') + "%PDF-");
  // Without an extension there is nothing left to try, and the default comes back.
  EXPECT_EQ(detect_mime(dir / "late").value(), "application/octet-stream");
}

// The path ends in ".png", so this also shows that a failed read does not fall back to the
// extension.
TEST(DetectMime, MissingFileIsAnIoError) {
  auto mime = detect_mime("/nonexistent/parvela/file.png");
  ASSERT_FALSE(mime);
  EXPECT_EQ(mime.error().code(), "IO_ERROR");
}

TEST(MimeForExtension, IgnoresAsciiCase) {
  EXPECT_EQ(mime_for_extension("PNG"), "image/png");
  EXPECT_EQ(mime_for_extension("Zip"), "application/zip");
  // An empty key and "nope" both land on a neighbouring entry in the binary search and must still
  // give nothing.
  EXPECT_EQ(mime_for_extension(""), std::nullopt);
  EXPECT_EQ(mime_for_extension("nope"), std::nullopt);
}

}  // namespace
}  // namespace files
