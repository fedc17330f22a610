/*
 * Runs the combined upload service against fake servers for both providers and checks which one
 * took each job, what the progress log showed and which error came out. The fixture builds a new
 * pair of fakes, a credential store in memory and a service for each test. Tests steer the outcome
 * by queueing replies on a fake's route, stalling a transfer, or changing the file or cancelling
 * from inside the progress callback. They then read the fakes' recorded calls, so a claim that a
 * service was not asked is checked on the server side.
 */
#include "upload/upload_service.h"

#include <gtest/gtest.h>

#include "app/recording_app_handle.h"
#include "runtime/runtime.h"
#include "secrets/memory_credential_store.h"
#include "support/test_pki.h"
#include "upload/test_helpers.h"
#include "upload_fakes/gofile_fake.h"
#include "upload_fakes/tolvane_fake.h"

namespace upload {
namespace {

using namespace std::chrono_literals;
using testing::input_for;
using testing::ProgressLog;
using testing::TempFile;
using upload_fakes::FakeGoFile;
using upload_fakes::FakeTolvane;
using upload_fakes::reply;

// Must match the message in UploadService::upload() byte for byte, since tests find the fallback
// record by this text.
constexpr const char* kAnnouncement = "Tolvane Drop indisponible · secours GoFile…";

class UploadServiceTest : public ::testing::Test {
 protected:
  // Takes the API host as a parameter so one test can point Tolvane Drop at a dead port while
  // storage and GoFile still use the fakes.
  UploadService make_service(std::string api_host) {
    UploadService::Hosts hosts{
        {std::move(api_host), FakeTolvane::kShareHost, tolvane_.storage_host()},
        {gofile_.host(), gofile_.host(), FakeGoFile::kShareHost}};
    auto service = UploadService::create(store_, hosts);
    // ASSERT_TRUE would not compile here, as it returns nothing from a function that has to return
    // a service.
    EXPECT_TRUE(service);
    return std::move(*service);
  }
  std::vector<std::string> messages(const ProgressLog& log) {
    std::vector<std::string> out;
    for (const auto& record : log.records()) out.push_back(record.message);
    return out;
  }

  test_support::ScopedTrust trust_;
  FakeTolvane tolvane_;
  FakeGoFile gofile_;
  // Shared with the service, so tests can look up the tokens an upload stored.
  std::shared_ptr<secrets::MemoryCredentialStore> store_ =
      std::make_shared<secrets::MemoryCredentialStore>();
  // Members are initialised in declaration order, so this one has to stay below the fakes and the
  // store whose values it reads.
  UploadService service_ = make_service(tolvane_.api_host());
  TempFile file_{5000};
};

TEST_F(UploadServiceTest, TolvaneDropTakesTheUploadWhenItCan) {
  auto outcome = service_.upload(input_for(file_, 5000), {}, {});
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->service, models::UploadServiceKind::tolvane);
  EXPECT_FALSE(outcome->fallback_used);
  EXPECT_TRUE(gofile_.uploads().empty());
}

TEST_F(UploadServiceTest, FallsBackOnlyWhenTolvaneDropIsOutOfReach) {
  struct Case {
    const char* label;
    const char* route;
    int status;
    bool falls_back;
    const char* code;  // the Tolvane error when it does not fall back
  };
  // The same 403 falls back from either route, while 413, 400 and an unusable 200 answer have to
  // reach the caller under their own codes.
  const Case cases[] = {
      {"storage refusal", "storage", 403, true, ""},
      {"service down", "create", 503, true, ""},
      {"rate limit", "create", 429, true, ""},
      {"identity refused", "create", 403, true, ""},
      {"file too large", "create", 413, false, "TOLVANE_FILE_REJECTED"},
      {"request refused", "create", 400, false, "TOLVANE_REQUEST_REJECTED"},
      {"garbage", "create", 200, false, "TOLVANE_INVALID_RESPONSE"},
  };
  for (const auto& test : cases) {
    // The fakes live through all the cases, so each case compares with the count before it: one
    // more upload on fallback, the same number otherwise.
    const std::size_t before = gofile_.uploads().size();
    tolvane_.script().push(test.route, reply(test.status, "{}"));
    ProgressLog log;
    auto outcome = service_.upload(input_for(file_, 5000), log.sink(), {});
    auto seen = messages(log);
    bool announced = std::find(seen.begin(), seen.end(), kAnnouncement) != seen.end();
    EXPECT_EQ(announced, test.falls_back) << test.label;
    if (test.falls_back) {
      ASSERT_TRUE(outcome) << test.label << ": " << outcome.error();
      EXPECT_EQ(outcome->service, models::UploadServiceKind::gofile) << test.label;
      EXPECT_EQ(gofile_.uploads().size(), before + 1) << test.label;
      EXPECT_EQ(seen.back(), "Lien de secours GoFile créé");
    } else {
      ASSERT_FALSE(outcome) << test.label;
      EXPECT_EQ(outcome.error().code().text(), test.code) << test.label;
      EXPECT_EQ(gofile_.uploads().size(), before) << test.label;
    }
  }
}

TEST_F(UploadServiceTest, StorageRefusalShowsTheFallbackRestartingFromZero) {
  tolvane_.script().push("storage", reply(403));
  ProgressLog log;
  ASSERT_TRUE(service_.upload(input_for(file_, 5000), log.sink(), {}));
  auto records = log.records();
  auto announcement = std::find_if(records.begin(), records.end(),
                                   [](const auto& r) { return r.message == kAnnouncement; });
  ASSERT_NE(announcement, records.end());
  EXPECT_EQ(announcement->bytes_sent, 0u);
  EXPECT_EQ(announcement->total_bytes, 5000u);
  EXPECT_EQ(records.front().message, "Upload vers Tolvane Drop…");
}

TEST_F(UploadServiceTest, BothFailingGiveOneCombinedError) {
  int closed_port;
  {
    test_support::HttpsServer closed;
    closed.start();
    // The port number is kept after the scope destroys its server, which leaves an address where
    // nothing listens.
    closed_port = closed.port();
  }
  UploadService service = make_service("localhost:" + std::to_string(closed_port));
  // The second failure has to be scripted, as the GoFile fake is running and would accept the
  // file.
  gofile_.script().push("upload", reply(429));
  auto outcome = service.upload(input_for(file_, 5000), {}, {});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code().text(), "UPLOAD_SERVICES_UNAVAILABLE");
  EXPECT_EQ(outcome.error().message(),
            "Tolvane Drop et le secours GoFile sont temporairement indisponibles.");
  EXPECT_TRUE(outcome.error().recoverable());
  EXPECT_TRUE(outcome.error().context().empty());
  EXPECT_EQ(outcome.error().internal_cause(),
            "tolvane=TOLVANE_NETWORK: Tolvane Drop ne peut pas être joint.; "
            "gofile=GOFILE_RATE_LIMIT: La limite GoFile est atteinte.");
}

TEST_F(UploadServiceTest, AFallbackWithoutGuestTokenStoresNothing) {
  tolvane_.script().push("create", reply(503));
  gofile_.edit_upload_reply([](nlohmann::json& r) { r["data"].erase("guestToken"); });
  auto outcome = service_.upload(input_for(file_, 5000), {}, {});
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->fallback_used);
  EXPECT_EQ(outcome->credential_scope, "gofile-fallback");
  EXPECT_FALSE(outcome->expires_at);
  // The star unwraps the lookup itself; the check is that it found no token.
  EXPECT_FALSE(
      *store_->get(gofile::GoFileClient::token_account("gofile-fallback", outcome->remote_id)));
}

TEST_F(UploadServiceTest, CancellationStopsTheFallbackOrEndsItAsCombinedError) {
  // Cancelled while Tolvane Drop answers 503: its error stands and GoFile is never asked.
  runtime::CancellationToken early;
  upload_fakes::FakeReply down = reply(503);
  // The hook runs before the reply is sent, so the token is already cancelled when upload() sees a
  // 503 that would otherwise fall back.
  down.before = [&early] { early.cancel(); };
  tolvane_.script().push("create", down);
  auto stopped = service_.upload(input_for(file_, 5000), {}, early);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code().text(), "TOLVANE_UNAVAILABLE");
  EXPECT_TRUE(gofile_.uploads().empty());

  // Cancelled during the GoFile transfer: promptly, as the combined error.
  TempFile large(1 << 20);
  tolvane_.script().push("create", reply(503));
  // The fake stalls after 65536 of 1048576 bytes, so the cancel arrives while the transfer is
  // still open.
  gofile_.stall_upload_after(64 << 10);
  runtime::CancellationToken late;
  std::chrono::steady_clock::time_point fired_at;
  ProgressLog log;
  auto sink = log.sink([&](const models::UploadProgress& progress) {
    // The message test ignores Tolvane records, and the is_cancelled() test keeps fired_at at the
    // first trigger, from which the two seconds are counted.
    if (progress.message == "Upload de secours vers GoFile…" &&
        progress.bytes_sent >= (256u << 10) && !late.is_cancelled()) {
      fired_at = std::chrono::steady_clock::now();
      late.cancel();
    }
  });
  auto cancelled = service_.upload(input_for(large, 1 << 20), sink, late);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().code().text(), "UPLOAD_SERVICES_UNAVAILABLE");
  EXPECT_NE(cancelled.error().internal_cause()->find("gofile=UPLOAD_CANCELLED"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - fired_at, 2s);
}

TEST_F(UploadServiceTest, AJobOnTheRuntimeEndsPromptlyWhenCancelledFromAnotherThread) {
  TempFile large(4 << 20);
  tolvane_.stall_storage_after(64 << 10);
  runtime::Runtime rt({.workers = 2, .blocking_threads = 1});
  runtime::CancellationToken token;
  // Written by the sink on a runtime thread and polled by the test thread, hence atomic.
  std::atomic<bool> streaming = false;
  ProgressSink sink([&](models::UploadProgress progress) {
    if (progress.bytes_sent >= (256u << 10)) streaming = true;
  });
  // Only the token is copied; the file, sink and service are reached by reference and have to
  // outlive the job.
  auto job =
      rt.spawn([&, token] { return service_.upload(input_for(large, 4 << 20), sink, token); });
  // Waits at most 1000 * 5 ms, about five seconds, for 262144 bytes to be reported, so the cancel
  // hits a running transfer.
  for (int i = 0; i < 1000 && !streaming; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(streaming);
  const auto cancelled_at = std::chrono::steady_clock::now();
  token.cancel();  // as the cancel command does, from its own thread
  auto result = job.wait_for(10s);
  ASSERT_TRUE(result);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 2s);
  ASSERT_FALSE(*result.value);
  EXPECT_EQ(result.value->error().code().text(), "UPLOAD_CANCELLED");  // never falls back
  EXPECT_TRUE(gofile_.uploads().empty());
}

// A file that changes while it streams fails before its last byte goes out, as FILE_READ_ERROR,
// whichever service reads it; GoFile is not tried after Tolvane Drop: it would meet the same file.
TEST_F(UploadServiceTest, AFileThatChangesWhileStreamingFailsWithoutFallback) {
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> change;
    bool tolvane_down;
  };
  const auto grow = [](const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1000, 'x');
  };
  // 102400 bytes are left of 1048576, so the reader meets the end of the file early.
  const auto shrink = [](const std::filesystem::path& path) {
    std::filesystem::resize_file(path, 100 << 10);
  };
  const Case cases[] = {
      {"grows", grow, false},
      {"shrinks", shrink, false},
      {"grows while GoFile reads it", grow, true},
      {"shrinks while GoFile reads it", shrink, true},
  };
  for (const auto& c : cases) {
    // The 503 sends these cases to GoFile, whose read error has to come back unmerged.
    if (c.tolvane_down) tolvane_.script().push("create", reply(503));
    TempFile large(1 << 20);
    bool changed = false;
    ProgressLog log;
    auto sink = log.sink([&](const models::UploadProgress& progress) {
      // Waiting for the first sent bytes lets the size check at the start of upload() pass; the
      // flag makes the change happen once.
      if (progress.bytes_sent > 0 && !changed) {
        changed = true;
        c.change(large.path());
      }
    });
    auto outcome = service_.upload(input_for(large, 1 << 20), sink, {});
    ASSERT_TRUE(changed) << c.label;
    ASSERT_FALSE(outcome) << c.label;
    EXPECT_EQ(outcome.error().code().text(), "FILE_READ_ERROR") << c.label;
    EXPECT_EQ(outcome.error().internal_cause(), "the file changed since it was added") << c.label;
    // The route was never called, so Tolvane Drop was not told that the upload was complete.
    EXPECT_EQ(tolvane_.count("complete"), 0) << c.label;
  }
  EXPECT_TRUE(gofile_.uploads().empty());
}

// Leaves the object key and credential scope unset, so tests can add them or rely on their
// absence.
models::HistoryItem row(models::UploadServiceKind service, std::string remote_id) {
  models::HistoryItem item;
  item.service = service;
  item.remote_id = std::move(remote_id);
  return item;
}

TEST_F(UploadServiceTest, RenewsAndDeletesByService) {
  using Kind = models::UploadServiceKind;
  auto legacy_renew = service_.renew(row(Kind::legacy, "x"), 3600);
  ASSERT_FALSE(legacy_renew);
  EXPECT_EQ(legacy_renew.error().code().text(), "LEGACY_UPLOAD_UNSUPPORTED");
  EXPECT_EQ(legacy_renew.error().message(),
            "Cet ancien lien est conservé dans l’historique mais ne peut plus être renouvelé.");
  auto legacy_delete = service_.remove(row(Kind::legacy, "x"));
  ASSERT_FALSE(legacy_delete);
  EXPECT_EQ(legacy_delete.error().message(), "Cet ancien lien n’est plus géré par Parvela.");

  models::HistoryItem gofile_row = row(Kind::gofile, "folder-9");
  EXPECT_EQ(service_.renew(gofile_row, 60).error().code().text(),
            "INVALID_INPUT");  // no object key
  gofile_row.object_key = "code9";
  // The 60 seconds play no part for GoFile: the link is built from the object key and has no
  // expiry.
  auto gofile_link = service_.renew(gofile_row, 60);
  ASSERT_TRUE(gofile_link);
  EXPECT_EQ(gofile_link->share_url, "https://gofile.test/d/code9");
  EXPECT_FALSE(gofile_link->expires_at);

  auto tolvane_link = service_.renew(row(Kind::tolvane, "Ab3_-xYz09Qwerty"), 60);
  ASSERT_TRUE(tolvane_link) << tolvane_link.error();
  EXPECT_EQ(tolvane_link->expires_at, "2026-12-20T10:00:00Z");
  // The 60 seconds asked for were raised to the minimum of 3600 before the request went out.
  EXPECT_EQ(tolvane_.calls().back().body, R"({"expiresInSeconds":3600})");
  // A 404 on deletion means the copy is already gone, which remove() reports as success.
  tolvane_.script().push("delete", reply(404, ""));
  EXPECT_TRUE(service_.remove(row(Kind::tolvane, "Ab3_-xYz09Qwerty")));
  EXPECT_TRUE(gofile_.deletions().empty());

  // No upload in this test stored a token for folder-9, so the client has nothing to delete with.
  auto missing = service_.remove(gofile_row);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code().text(), "GOFILE_GUEST_TOKEN_MISSING");
  EXPECT_EQ(missing.error().message(),
            "Le jeton local GoFile est absent. Le contenu temporaire expirera selon la politique "
            "GoFile.");
}

TEST_F(UploadServiceTest, AFallbackCopyCanBeDeletedAndItsTokenCleanedUp) {
  tolvane_.script().push("storage", reply(503));
  auto outcome = service_.upload(input_for(file_, 5000), {}, {});
  ASSERT_TRUE(outcome);
  const std::string account =
      gofile::GoFileClient::token_account("gofile-fallback", outcome->remote_id);
  // Confirms the token exists first, otherwise its absence after the deletion would prove nothing.
  ASSERT_TRUE(*store_->get(account));

  models::HistoryItem item = row(models::UploadServiceKind::gofile, outcome->remote_id);
  item.object_key = outcome->object_key;  // no credential scope: the fallback scope is assumed
  ASSERT_TRUE(service_.remove(item));
  EXPECT_FALSE(*store_->get(account));
  EXPECT_TRUE(gofile_.contents().empty());
}

TEST_F(UploadServiceTest, ProgressReachesEveryWindowAsUploadProgress) {
  auto app = std::make_shared<app::RecordingAppHandle>();
  ProgressSink sink = ProgressSink::for_app(app);
  sink({"job", "uploading", 1, 2, "m"});
  sink({"job", "uploading", 1, 2, "m"});  // never de-duplicated
  auto events = app->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "upload-progress");
  // Compares raw JSON, so key names and their order are both fixed here.
  EXPECT_EQ(events[0].payload_json,
            R"({"jobId":"job","stage":"uploading","bytesSent":1,"totalBytes":2,"message":"m"})");
}

}  // namespace
}  // namespace upload
