/*
 * Drives GoFileClient end to end against a fake GoFile server and an in-memory credential store.
 * The fixture points both API hosts at the fake and leaves the share host at its fixed test name.
 * A test either lets the fake answer by itself or pushes a scripted reply for the next "upload" or
 * "delete", then compares the client's result with what the fake recorded and what the store
 * holds. The central rule under test is the life of the guest token: saved by an upload, sent by a
 * deletion, and forgotten only once the content is gone.
 */
#include "upload/gofile.h"

#include <gtest/gtest.h>

#include "secrets/memory_credential_store.h"
#include "support/test_pki.h"
#include "upload/test_helpers.h"
#include "upload_fakes/gofile_fake.h"
#include "util/sha256.h"

namespace upload::gofile {
namespace {

using namespace std::chrono_literals;
using testing::input_for;
using testing::ProgressLog;
using testing::TempFile;
using upload_fakes::FakeGoFile;
using upload_fakes::reply;

// Members are built in declaration order and make_client() reads fake_ and store_, so client_ has
// to stay last.
class GoFileClientTest : public ::testing::Test {
 protected:
  GoFileClient make_client() {
    auto client = GoFileClient::create("gofile-fallback", store_,
                                       Hosts{fake_.host(), fake_.host(), FakeGoFile::kShareHost});
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(client);
    return std::move(*client);
  }
  // The dereference unwraps the store's own result; what remains is empty when no token is kept
  // under that account.
  std::optional<std::string> stored(const std::string& content_id) {
    return *store_->get(GoFileClient::token_account("gofile-fallback", content_id));
  }

  test_support::ScopedTrust trust_;
  FakeGoFile fake_;
  std::shared_ptr<secrets::MemoryCredentialStore> store_ =
      std::make_shared<secrets::MemoryCredentialStore>();
  GoFileClient client_ = make_client();
};

// Follows one upload through the form the fake received, the returned outcome, the stored token
// and the progress records.
TEST_F(GoFileClientTest, UploadsOneFilePartAndKeepsTheGuestToken) {
  TempFile file(9000);
  ProgressLog log;
  UploadInput input = input_for(file, 9000);
  input.file_name = "rapport \"final\".zip";
  input.content_type = "application/zip";
  auto outcome = client_.upload(input, log.sink(), {});
  ASSERT_TRUE(outcome) << outcome.error();

  auto uploads = fake_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].field_name, "file");
  EXPECT_EQ(uploads[0].content_type, "application/zip");
  // Only the part before the quotes is compared, so the test does not depend on how quotes are
  // escaped in the form.
  EXPECT_NE(uploads[0].file_name.find("rapport"), std::string::npos);
  EXPECT_EQ(uploads[0].bytes, 9000u);
  EXPECT_EQ(uploads[0].sha256, util::sha256_hex(file.contents()));

  EXPECT_EQ(outcome->remote_id, uploads[0].folder_id);
  EXPECT_EQ(outcome->share_url, "https://gofile.test/d/code1");
  EXPECT_EQ(outcome->object_key, "code1");
  EXPECT_EQ(outcome->credential_scope, "gofile-fallback");
  EXPECT_EQ(outcome->mime_type, "application/zip");
  EXPECT_FALSE(outcome->expires_at);
  EXPECT_TRUE(outcome->fallback_used);
  EXPECT_EQ(outcome->service, models::UploadServiceKind::gofile);
  EXPECT_EQ(stored(uploads[0].folder_id), uploads[0].guest_token);
  EXPECT_EQ(GoFileClient::token_account("gofile-fallback", "f1"),
            "gofile-fallback:gofile-guest-token-f1");

  using P = models::UploadProgress;
  const std::string job = input.job_id;
  // 9000 bytes are reported in steps of 4096: 4096, 8192, then the remaining 808 to reach 9000.
  // The closing record repeats 9000 with another message once the link exists.
  EXPECT_EQ(log.records(),
            (std::vector<P>{{job, "uploading", 4096, 9000, "Upload de secours vers GoFile…"},
                            {job, "uploading", 8192, 9000, "Upload de secours vers GoFile…"},
                            {job, "uploading", 9000, 9000, "Upload de secours vers GoFile…"},
                            {job, "uploading", 9000, 9000, "Lien de secours GoFile créé"}}));
}

// With no bytes to send there is no step to report, so the closing record is the only one.
TEST_F(GoFileClientTest, AnEmptyFileIsOnePostWithAnEmptyPart) {
  TempFile file(0);
  ProgressLog log;
  ASSERT_TRUE(client_.upload(input_for(file, 0), log.sink(), {}));
  ASSERT_EQ(fake_.uploads().size(), 1u);
  EXPECT_EQ(fake_.uploads()[0].bytes, 0u);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].total_bytes, 0u);
  EXPECT_EQ(log.records()[0].message, "Lien de secours GoFile créé");
}

// Goes through four failures in turn: an HTTP error, an API error in a 200 reply, a bad content
// type, and a store that cannot save.
TEST_F(GoFileClientTest, UploadFailuresStoreNothing) {
  TempFile file(100);
  // Not-found is an error for an upload, although a deletion accepts the same reply as success.
  fake_.script().push("upload", reply(404, R"({"status":"error-notFound"})"));
  auto not_found = client_.upload(input_for(file, 100), {}, {});
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().code().text(), "GOFILE_ERROR");
  EXPECT_EQ(not_found.error().context().at("status"), 404);

  fake_.script().push("upload", reply(200, R"({"status":"error-notFound"})"));
  auto api_status = client_.upload(input_for(file, 100), {}, {});
  ASSERT_FALSE(api_status);
  EXPECT_EQ(api_status.error().message(), "GoFile a retourné un statut d’API invalide.");

  UploadInput bad_type = input_for(file, 100);
  bad_type.content_type = "text plain";
  auto refused = client_.upload(bad_type, {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code().text(), "INVALID_INPUT");
  EXPECT_EQ(refused.error().message(), "Le type MIME préparé est invalide.");
  // The fake does not count the two scripted replies as uploads, so zero also shows that the bad
  // content type created nothing.
  EXPECT_EQ(fake_.uploads().size(), 0u);

  store_->set_unavailable(true);  // GoFile takes the file but its token cannot be kept
  auto unsaved = client_.upload(input_for(file, 100), {}, {});
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error().code().text(), "CREDENTIAL_STORE_ERROR");
}

// The fake stops reading after 64 KiB of a 1 MiB file, so the upload cannot finish by itself and
// only the token can end it.
TEST_F(GoFileClientTest, CancellationWhileThePostIsInFlightEndsItPromptly) {
  TempFile file(1 << 20);
  fake_.stall_upload_after(64 << 10);
  runtime::CancellationToken token;
  std::chrono::steady_clock::time_point fired_at;
  ProgressLog log;
  auto sink = log.sink([&](const models::UploadProgress& progress) {
    // The token fires at the first report of 256 KiB or more. The second condition keeps fired_at
    // at that first moment, from which the two seconds below are measured.
    if (progress.bytes_sent >= (256u << 10) && !token.is_cancelled()) {
      fired_at = std::chrono::steady_clock::now();
      token.cancel();
    }
  });
  auto outcome = client_.upload(input_for(file, 1 << 20), sink, token);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code().text(), "UPLOAD_CANCELLED");
  EXPECT_LT(std::chrono::steady_clock::now() - fired_at, 2s);

  // A token cancelled beforehand gives the same error.
  runtime::CancellationToken already;
  already.cancel();
  EXPECT_EQ(client_.upload(input_for(file, 10), {}, already).error().code().text(),
            "UPLOAD_CANCELLED");
  EXPECT_TRUE(fake_.uploads().empty());
}

// Three deletions of one content: refused by the server, accepted, then tried again without a
// token.
TEST_F(GoFileClientTest, DeletionUsesTheStoredTokenAndForgetsIt) {
  TempFile file(100);
  auto outcome = client_.upload(input_for(file, 100), {}, {});
  ASSERT_TRUE(outcome);
  const std::string id = outcome->remote_id;
  const std::string token = *stored(id);

  // The scripted 401 is used up by one request, so the next deletion reaches the fake's normal
  // handling.
  fake_.script().push("delete", reply(401, R"({"status":"error-notPremium"})"));
  auto refused = client_.delete_with_scope("gofile-fallback", id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code().text(), "GOFILE_ERROR");
  EXPECT_EQ(stored(id), token);  // kept for another try

  ASSERT_TRUE(client_.delete_with_scope("gofile-fallback", id));
  EXPECT_FALSE(stored(id));
  EXPECT_TRUE(fake_.contents().empty());
  auto deletion = fake_.deletions().back();
  EXPECT_EQ(deletion.authorization, "Bearer " + token);
  EXPECT_EQ(deletion.body, R"({"contentsId":")" + id + R"("})");

  auto missing = client_.delete_with_scope("gofile-fallback", id);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code().text(), "GOFILE_GUEST_TOKEN_MISSING");
  // The two recorded deletions are the refused one and the accepted one.
  EXPECT_EQ(fake_.deletions().size(), 2u);  // nothing sent without a token
}

TEST_F(GoFileClientTest, AlreadyDeletedContentCountsAsDeleted) {
  for (auto scripted : {reply(404, ""), reply(200, R"({"status":"error-notFound"})")}) {
    // Each round stores a token again, since the deletion before it removed the token and none is
    // sent without one.
    store_->set(GoFileClient::token_account("gofile-fallback", "gone"), std::string(20, 't'));
    fake_.script().push("delete", scripted);
    EXPECT_TRUE(client_.delete_with_scope("gofile-fallback", "gone"));
    EXPECT_FALSE(stored("gone"));
  }
}

TEST_F(GoFileClientTest, ShareLinksAreRebuiltFromCodes) {
  EXPECT_EQ(*client_.share_url("abc_-9"), "https://gofile.test/d/abc_-9");
  // An empty code, a slash and a space all fall outside the allowed code characters.
  for (const char* code : {"", "a/b", "a b"}) {
    auto link = client_.share_url(code);
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().code().text(), "INVALID_INPUT");
    EXPECT_EQ(link.error().message(), "Le code de partage GoFile est manquant.");
  }
}

}  // namespace
}  // namespace upload::gofile
