// Writers of the records the page receives, and the upload request reader.
#include <string>

#include <gtest/gtest.h>

#include "models/bootstrap_data.h"
#include "models/draft.h"
#include "models/history_item.h"
#include "models/scan.h"
#include "models/upload.h"

namespace models {
namespace {

// The path and the preview fields are left unset, so the expected text shows that an absent
// optional still writes its key, with null as the value. The second entry sits in a subfolder,
// which keeps its name and relativePath apart.
TEST(DraftJsonTest, DraftWithoutPreviewsWritesNulls) {
  Draft draft{
      .id = "0b0e5f34-7c51-4f0c-9a3c-6f2f7e7a9d11",
      .kind = DraftKind::folder,
      .title = "Photos.zip",
      .entries = {{.name = "a.jpg",
                   .relative_path = "a.jpg",
                   .size = 3,
                   .mime_type = "image/jpeg",
                   .is_text = false},
                  {.name = "b.png",
                   .relative_path = "sub/b.png",
                   .size = 4,
                   .mime_type = "image/png",
                   .is_text = false}},
      .total_bytes = 7,
  };
  // Comparing the whole text also pins the key order and the camelCase names, so moving an
  // assignment in the writer fails here even though the JSON would mean the same.
  EXPECT_EQ(to_json_text(draft),
            R"({"id":"0b0e5f34-7c51-4f0c-9a3c-6f2f7e7a9d11","kind":"folder","title":"Photos.zip",)"
            R"("entries":[{"name":"a.jpg","path":null,"relativePath":"a.jpg","size":3,)"
            R"("mimeType":"image/jpeg","isText":false},{"name":"b.png","path":null,)"
            R"("relativePath":"sub/b.png","size":4,"mimeType":"image/png","isText":false}],)"
            R"("totalBytes":7,"textPreview":null,"imagePreviewDataUrl":null,"preparedPath":null,)"
            R"("truncatedPreview":false})");
}

// Json and nlohmann::json are separate types, and an enum without a matching to_json would be
// written as its number. Both are checked for each kind, so a conversion that serves only one of
// them is caught.
TEST(DraftJsonTest, EnumerationsWriteTheirTextsInEveryJsonType) {
  const std::pair<DraftKind, const char*> kinds[] = {{DraftKind::text, "text"},
                                                     {DraftKind::file, "file"},
                                                     {DraftKind::folder, "folder"},
                                                     {DraftKind::multiple, "multiple"}};
  for (const auto& [kind, text] : kinds) {
    EXPECT_EQ(Json(kind), text);
    EXPECT_EQ(nlohmann::json(kind), text);
  }
  EXPECT_EQ(nlohmann::json(ScanSeverity::critical), "critical");
  EXPECT_EQ(nlohmann::json(UploadServiceKind::gofile), "gofile");
  // Severities compare by their declaration order, low being 0 and critical 3. Reordering the
  // enumerators would break these lines as well as the table of texts indexed by the same values.
  EXPECT_LT(ScanSeverity::high, ScanSeverity::critical);
  EXPECT_LT(ScanSeverity::low, ScanSeverity::medium);
}

TEST(JsonTextTest, StringsAreEscapedAsJsonRequiresAndNoFurther) {
  DraftEntry entry{.name = "q\"b\\s/\b\t\n\f\r\x01\x1f\x7f é 😀", .mime_type = "text/plain"};
  const std::string text = to_json_text(entry);
  // Cutting at the path key leaves just the name member to compare. The raw literal holds the
  // backslashes as they appear in the output, while the plain literal after it supplies the real
  // 0x7f byte.
  EXPECT_EQ(text.substr(0, text.find(",\"path\"")), R"({"name":"q\"b\\s/\b\t\n\f\r\u0001\u001f)"
                                                    "\x7f é 😀\"");
  // Bytes that are not UTF-8 cannot reach the page as they are; writing still succeeds.
  entry.name = "bad\xc3(";
  // 0xC3 opens a two-byte sequence that "(" cannot complete, so that one byte becomes U+FFFD (EF
  // BF BD) and the "(" survives. The 17 bytes are 9 for the opening up to the value's quote, 3 for
  // "bad", 3 for the replacement, then "(" and the closing quote.
  EXPECT_EQ(to_json_text(entry).substr(0, 17), "{\"name\":\"bad\xEF\xBF\xBD(\"");
}

// The offsets are given values other than their default 0, here 40 and 60 around a 20-character
// match, so the comparison would show them if the writer ever added them. Line is set and column
// is not, which covers both outcomes of the optional numbers.
TEST(ScanJsonTest, FindingOffsetsAreNeverWritten) {
  ScanResult result{
      .scanned_files = 2,
      .skipped_files = 1,
      .scanned_bytes = 1024,
      .findings = {{.id = std::string(64, 'a'),
                    .rule_id = "aws-access-key",
                    .severity = ScanSeverity::high,
                    .file_name = "config/.env",
                    .line = 3,
                    .column = std::nullopt,
                    .redacted_match = "AKIA************MPLE",
                    .message = "AWS access key",
                    .can_redact = true,
                    .start = 40,
                    .end = 60}},
      .duration_ms = 12,
      .limitations = {"archive.zip: encrypted entries were skipped."},
  };
  // The first raw literal ends with the quote that opens the id and the next one begins with the
  // quote that closes it, so the 64 characters can be spliced in between.
  EXPECT_EQ(to_json_text(result),
            R"({"scannedFiles":2,"skippedFiles":1,"scannedBytes":1024,"findings":[{"id":")" +
                std::string(64, 'a') +
                R"(","ruleId":"aws-access-key","severity":"high","fileName":"config/.env",)"
                R"("line":3,"column":null,"redactedMatch":"AKIA************MPLE",)"
                R"("message":"AWS access key","canRedact":true}],"durationMs":12,)"
                R"("limitations":["archive.zip: encrypted entries were skipped."]})");
}

// The total is 2^64 - 1, the largest value the field holds. It must be written digit for digit,
// because passing through a double would round it to 18446744073709551616.
TEST(UploadJsonTest, ProgressAndResultWriteEveryKeyInOrder) {
  UploadProgress progress{.job_id = "j",
                          .stage = "uploading",
                          .bytes_sent = 4096,
                          .total_bytes = 18446744073709551615u,
                          .message = "Envoi…"};
  EXPECT_EQ(to_json_text(progress), R"({"jobId":"j","stage":"uploading","bytesSent":4096,)"
                                    R"("totalBytes":18446744073709551615,"message":"Envoi…"})");
  UploadResult result{.history_id = "h",
                      .service = UploadServiceKind::gofile,
                      .fallback_used = true,
                      .remote_id = "r",
                      .share_url = "https://gofile.io/d/abc"};
  // An expiry that was never set must appear as null, not as a missing key.
  EXPECT_EQ(to_json_text(result),
            R"({"historyId":"h","service":"gofile","fallbackUsed":true,"remoteId":"r",)"
            R"("shareUrl":"https://gofile.io/d/abc","expiresAt":null})");
  result.expires_at = "2025-03-02T09:15:00+00:00";
  // Once set, the same optional is written as a plain string, with the time text unchanged.
  EXPECT_EQ(Json(result)["expiresAt"], "2025-03-02T09:15:00+00:00");
}

// Goes from kind to text and back, which fails if two kinds share a text or the table order drifts
// from the enum. A new kind has to be added to this list by hand to be covered.
TEST(UploadJsonTest, ServiceKindTextsRoundTrip) {
  for (auto kind :
       {UploadServiceKind::tolvane, UploadServiceKind::gofile, UploadServiceKind::legacy}) {
    EXPECT_EQ(parse_upload_service_kind(to_string(kind)), kind);
  }
  // Matching is exact, so a capital letter is enough to give no kind.
  EXPECT_EQ(parse_upload_service_kind("Tolvane"), std::nullopt);
  EXPECT_EQ(parse_upload_service_kind(""), std::nullopt);
}

// An unknown key placed first must not disturb the reading, and a zero lifetime and an empty
// description are accepted, since the reader judges presence and type rather than whether a value
// is sensible.
TEST(UploadRequestTest, ReadsEveryKeyAndIgnoresOthers) {
  auto request = read_upload_request(nlohmann::json::parse(
      R"({"extra":[1],"draftId":"d","title":"T","description":"","ttlSeconds":0,)"
      R"("acknowledgeFindings":true})"));
  // ASSERT ends the test here on a refusal, before the request is dereferenced below, and prints
  // the reader's own message.
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(*request, (UploadRequest{.draft_id = "d",
                                     .title = "T",
                                     .description = "",
                                     .ttl_seconds = 0,
                                     .acknowledge_findings = true}));
  // The upper bound of the lifetime must be read as an unsigned integer without being refused or
  // rounded.
  request = read_upload_request(nlohmann::json::parse(
      R"({"draftId":"d","title":"T","description":"x","ttlSeconds":18446744073709551615,)"
      R"("acknowledgeFindings":false})"));
  ASSERT_TRUE(request.has_value()) << request.error().message;
  EXPECT_EQ(request->ttl_seconds, 18446744073709551615u);
}

TEST(UploadRequestTest, RefusalsNameTheReason) {
  const std::string base = R"("draftId":"d","title":"T","description":"x","ttlSeconds":3600)";
  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {"{" + base + R"(,"acknowledgeFindings":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"{" + base + "}", "missing field `acknowledgeFindings`"},
      {R"({"draftId":"d","title":"T","description":"x","ttlSeconds":-1,"acknowledgeFindings":true})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"draftId":"d","title":"T","description":"x","ttlSeconds":1.5,"acknowledgeFindings":true})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"draftId":null,"title":"T","description":"x","ttlSeconds":1,"acknowledgeFindings":true})",
       "invalid type: null, expected a string"},
      {"7", "invalid type: integer `7`, expected struct UploadRequest"},
  };
  for (const auto& c : cases) {
    // Adds the JSON text of the current case to a failure, which otherwise would not say which row
    // of the table was being run.
    SCOPED_TRACE(c.text);
    // The text is parsed before the reader sees it, so the node carries no document structure and
    // repeated keys cannot be tested through this overload.
    auto request = read_upload_request(nlohmann::json::parse(c.text));
    ASSERT_FALSE(request.has_value());
    EXPECT_EQ(request.error().message, c.reason);
  }
}

// The four nulls are legacyService, objectKey, expiresAt and deletedAt. The credential scope is
// given a value on purpose, so that writing it by mistake would change the text.
TEST(HistoryItemJsonTest, AbsentValuesAreFourNullsAndTheScopeIsNeverWritten) {
  HistoryItem item{.id = "h1",
                   .title = "notes.md",
                   .service = UploadServiceKind::tolvane,
                   .remote_id = "r1",
                   .size = 12,
                   .mime_type = "text/markdown",
                   .created_at = "2025-03-01T09:15:00+00:00",
                   .status = "available",
                   .credential_scope = "gofile-fallback"};
  EXPECT_EQ(to_json_text(item),
            R"({"id":"h1","title":"notes.md","service":"tolvane","legacyService":null,)"
            R"("remoteId":"r1","objectKey":null,"size":12,"mimeType":"text/markdown",)"
            R"("createdAt":"2025-03-01T09:15:00+00:00","expiresAt":null,"deletedAt":null,)"
            R"("status":"available"})");
}

// The expected settings part comes from the settings' own writer, so this test checks the nesting
// and does not need changing when a setting is added. Empty lists must be written as [], not null.
TEST(BootstrapDataJsonTest, NestsSettingsHistoryAndSendsInOrder) {
  BootstrapData data{.settings = AppSettings::defaults()};
  EXPECT_EQ(to_json_text(data), R"({"settings":)" + to_json_text(AppSettings::defaults()) +
                                    R"(,"history":[],"discordSends":[]})");
  data.history.push_back(HistoryItem{.id = "h1", .status = "deleted"});
  data.discord_sends.push_back(discord::models::DiscordSendHistoryItem{.id = "s1"});
  // Converting to a Json value instead of text lets the nested items be checked by one key each,
  // without spelling out their other members.
  const Json json = data;
  EXPECT_EQ(json["history"][0]["id"], "h1");
  EXPECT_EQ(json["discordSends"][0]["id"], "s1");
  // Iteration must start at the key written first. A type that sorts its keys would give
  // "discordSends" here.
  EXPECT_EQ(json.begin().key(), "settings");
}

}  // namespace
}  // namespace models
