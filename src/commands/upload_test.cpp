/*
 * Tests the title rule and the upload input as plain functions over tables of cases, then runs
 * perform_upload from draft to result against local fakes of both services. The pipeline tests
 * make one step fail or stop and look at what is left behind: the job map, the history, the drafts
 * folder and the requests the fakes received. They share a fixture whose application state is
 * pointed at the fakes, so each test has its own state and starts from an empty history.
 */
#include "commands/upload.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/drafts.h"
#include "commands/settings.h"
#include "commands/test_state.h"
#include "support/test_pki.h"
#include "upload_fakes/gofile_fake.h"
#include "upload_fakes/service_hosts.h"
#include "upload_fakes/tolvane_fake.h"

namespace commands {
namespace {

// The count is in pieces, not bytes: a two-byte letter repeated 180 times gives 360 bytes, which
// is how the title cases tell characters from bytes.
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
  // Both limits are covered from inside and outside: 0 rises to 3600, while 3600 and 604800 stay
  // as they are. UINT64_MAX must come down to 604800; read as a signed number it would be -1 and
  // end up at 3600.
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

// The pipeline against the fakes of both services, looking at the state a driver cannot see.
class PerformUploadTest : public ::testing::Test {
 protected:
  // A draft that cannot be created is recorded as a test failure and gives a request with an empty
  // id, so the missing value is never dereferenced.
  models::UploadRequest text_upload(std::size_t bytes) {
    auto draft = create_draft_from_text(state_.state(), std::string(bytes, 'x'), std::nullopt);
    EXPECT_TRUE(draft);
    return models::UploadRequest{draft ? draft->id : "", "t", "", 3600, false};
  }

  // Needs a healthy mutex, because the lock result is used without a check; the poisoned-map test
  // therefore looks at other traces.
  std::size_t jobs() { return (*state_.state()->upload_jobs.lock())->size(); }

  test_support::ScopedTrust trust_;  // before any thread of the state starts
  // The fakes are declared before the state because its initialiser takes their hosts. Members are
  // destroyed in reverse order, so the fakes also outlive the state that talks to them.
  upload_fakes::FakeTolvane tolvane_;
  upload_fakes::FakeGoFile gofile_;
  testing::TestState state_{upload_fakes::service_hosts(tolvane_, gofile_)};
};

TEST_F(PerformUploadTest, CancelledUploadDropsItsJobAndWritesNoHistory) {
  // The stall comes after 4096 bytes of a 100,000 byte text, so the upload cannot finish before
  // the cancellation arrives.
  tolvane_.stall_storage_after(4096);
  auto request = text_upload(100'000);
  auto running = std::async(std::launch::async, [&] {
    return perform_upload(state_.app_handle(), state_.state(), request);
  });
  std::string job_id;
  // The job id is made inside perform_upload, so it is read from the job map, with up to 1000
  // tries 10 ms apart, about ten seconds.
  for (int i = 0; i < 1000 && job_id.empty(); ++i) {
    {
      // The lock lives only in this inner block. Held during the sleep, it would keep the worker
      // from registering its job.
      auto map = state_.state()->upload_jobs.lock();
      if (!(*map)->empty()) job_id = (*map)->begin()->first;
    }
    if (job_id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(job_id.empty());
  // Success proves little here, since an unknown job would also succeed; the error code below
  // shows that the token reached the upload.
  ASSERT_TRUE(cancel_upload(state_.state(), job_id));
  // cancel_upload returns without waiting for the upload to stop, so the end of the worker is
  // awaited separately.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "UPLOAD_CANCELLED");
  EXPECT_EQ(jobs(), 0u);
  EXPECT_TRUE(list_history(state_.state())->empty());
  EXPECT_TRUE(std::filesystem::is_empty(state_.drafts_folder()));
  // A cancellation must not count as a failure of the first service, which would send the file to
  // the second one.
  EXPECT_TRUE(gofile_.uploads().empty());
}

TEST_F(PerformUploadTest, PoisonedJobMapLeavesNoPackedCopyBehind) {
  auto request = text_upload(10);
  // The draft is packed before the job is registered, so the lock failure comes when the temporary
  // copy already exists but no job does. Clean-up must not depend on the job.
  testing::TestState::poison(state_.state()->upload_jobs);
  auto result = perform_upload(state_.app_handle(), state_.state(), request);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "STATE_LOCK_ERROR");
  EXPECT_TRUE(std::filesystem::is_empty(state_.drafts_folder()));
  EXPECT_EQ(tolvane_.count("create"), 0);
  EXPECT_TRUE(state_.app().events().empty());
}

TEST_F(PerformUploadTest, FailedUploadKeepsNoJobAndNoHistory) {
  tolvane_.script().push("create", upload_fakes::reply(413));  // refused: no fallback
  auto result = perform_upload(state_.app_handle(), state_.state(), text_upload(10));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "TOLVANE_FILE_REJECTED");
  EXPECT_EQ(jobs(), 0u);
  EXPECT_TRUE(list_history(state_.state())->empty());
  EXPECT_TRUE(std::filesystem::is_empty(state_.drafts_folder()));
}

}  // namespace
}  // namespace commands
