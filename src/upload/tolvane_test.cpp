/*
 * Runs `TolvaneClient` against `FakeTolvane`, which counts calls per route, records them and plays
 * back replies a test has scripted. The tests follow the client's own order: an identity is taken
 * from the credential store or registered through "devices", then an upload goes through "create",
 * "storage" and "complete", while renewal and deletion are single calls made with that identity.
 * Most checks pair the returned error with call counts, because how far the client got matters as
 * much as the error itself. The fixture gives each test its own fake, memory store and client.
 */
#include "upload/tolvane.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "secrets/memory_credential_store.h"
#include "secrets/system_credential_store.h"
#include "support/test_pki.h"
#include "upload/test_helpers.h"
#include "upload_fakes/tolvane_fake.h"
#include "util/sha256.h"

namespace upload::tolvane {
namespace {

using namespace std::chrono_literals;
using testing::input_for;
using testing::ProgressLog;
using testing::TempFile;
using upload_fakes::FakeTolvane;
using upload_fakes::reply;

// The lengths are the ones the registration check accepts, 36 bytes for the id and 43 for the
// token. The fake has never issued this pair, so it only works where the service isn't asked or
// where a 401 is wanted.
const std::string kStoredId(36, 'i');
const std::string kStoredToken(43, 't');

// A memory store whose writes of one account fail, as a keychain that refuses one item does.
class RefusingStore final : public secrets::CredentialStore {
 public:
  explicit RefusingStore(std::string refused) : refused_(std::move(refused)) {}
  tl::expected<void, error::AppError> set(std::string_view account,
                                          std::string_view secret) override {
    // The refusal comes before `inner_` is touched. Other accounts are written as usual and `get`
    // and `remove` always pass through, so a test can see what the client left behind or cleaned
    // up.
    if (account == refused_) return tl::make_unexpected(secrets::credential_error("write refused"));
    return inner_.set(account, secret);
  }
  tl::expected<std::optional<std::string>, error::AppError> get(std::string_view account) override {
    return inner_.get(account);
  }
  tl::expected<void, error::AppError> remove(std::string_view account) override {
    return inner_.remove(account);
  }

 private:
  std::string refused_;
  secrets::MemoryCredentialStore inner_;
};

class TolvaneClientTest : public ::testing::Test {
 protected:
  // The API and storage hosts come from the running fake, while the share host is a constant that
  // `share_url` below uses too; the two must agree for a share link to be accepted.
  TolvaneClient make_client(std::shared_ptr<secrets::CredentialStore> store) {
    auto client = TolvaneClient::create(
        std::move(store), Hosts{fake_.api_host(), FakeTolvane::kShareHost, fake_.storage_host()});
    EXPECT_TRUE(client);
    return std::move(*client);
  }
  // The star strips the `expected` layer, so a missing entry shows as `nullopt`. It looks only at
  // `store_`, not at a store a test made for itself.
  std::optional<std::string> stored(std::string_view account) { return *store_->get(account); }

  test_support::ScopedTrust trust_;
  FakeTolvane fake_;
  std::shared_ptr<secrets::MemoryCredentialStore> store_ =
      std::make_shared<secrets::MemoryCredentialStore>();
  // Must stay the last member: its initializer calls `make_client`, which reads `fake_`, and takes
  // `store_`, and members are initialized in the order they are declared.
  TolvaneClient client_ = make_client(store_);
};

std::string share_url(const std::string& id) {
  return std::string("https://") + FakeTolvane::kShareHost + "/d/" + id;
}

TEST_F(TolvaneClientTest, RefusesABaseThatIsNotAPlainHttpsHost) {
  // Each value breaks the rule of a bare host with an optional port: a path, a user, a query, no
  // host at all, and a port above 65535.
  for (const char* api : {"host/path", "user@host", "host?x", "", "host:99999"}) {
    auto client = TolvaneClient::create(store_, Hosts{api, "s", "o"});
    ASSERT_FALSE(client) << api;
    EXPECT_EQ(client.error().code().text(), "TOLVANE_INVALID_RESPONSE") << api;
  }
  EXPECT_EQ(client_.endpoint("/v1/uploads")->serialize(),
            "https://" + fake_.api_host() + "/v1/uploads");
}

TEST_F(TolvaneClientTest, RegistersOnceAndKeepsTheIdentity) {
  auto first = client_.identity();
  ASSERT_TRUE(first) << first.error();
  auto second = client_.identity();
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(fake_.count("devices"), 1);
  // Registration is the one call made before an identity exists, hence an empty object as body and
  // no Authorization header.
  EXPECT_EQ(fake_.calls()[0].body, "{}");
  EXPECT_EQ(fake_.calls()[0].authorization, "");
  EXPECT_EQ(*first, *stored(kDeviceIdAccount) + "." + *stored(kDeviceTokenAccount));
  // 36 bytes of id, one dot and 43 bytes of token.
  EXPECT_EQ(first->size(), 80u);
}

TEST_F(TolvaneClientTest, TheIdentityLivesInTheSystemKeychainAcrossRestarts) {
  // This store outlives the client, so the pair is removed before and after the test. A pair left
  // over from an earlier run would be used as it stands and the device count would be 0 instead of
  // 1.
  auto first_run = std::make_shared<secrets::SystemCredentialStore>();
  (void)first_run->remove(kDeviceIdAccount);
  (void)first_run->remove(kDeviceTokenAccount);
  auto credential = make_client(first_run).identity();
  ASSERT_TRUE(credential) << credential.error();

  // A new store has an empty cache: it must find the pair in the keychain itself.
  auto second_run = std::make_shared<secrets::SystemCredentialStore>();
  EXPECT_EQ(*make_client(second_run).identity(), *credential);
  EXPECT_EQ(fake_.count("devices"), 1);
  (void)second_run->remove(kDeviceIdAccount);
  (void)second_run->remove(kDeviceTokenAccount);
}

TEST_F(TolvaneClientTest, UsesAStoredPairWithoutAsking) {
  // Both halves must be present for the client to skip registration; the next test stores only
  // one.
  store_->set(kDeviceIdAccount, kStoredId);
  store_->set(kDeviceTokenAccount, kStoredToken);
  EXPECT_EQ(*client_.identity(), kStoredId + "." + kStoredToken);
  EXPECT_EQ(fake_.count("devices"), 0);
}

TEST_F(TolvaneClientTest, HalfAnIdentityIsReplacedByANewRegistration) {
  store_->set(kDeviceTokenAccount, kStoredToken);
  auto credential = client_.identity();
  ASSERT_TRUE(credential);
  EXPECT_EQ(fake_.count("devices"), 1);
  // The new id must not be joined to the old token, since the service issues the two together. The
  // stored token is therefore overwritten as well.
  EXPECT_NE(stored(kDeviceTokenAccount), kStoredToken);
  EXPECT_TRUE(stored(kDeviceIdAccount));
}

TEST_F(TolvaneClientTest, ChecksTheRegistrationReplyBeforeStoringIt) {
  const std::string id(36, 'a'), token(43, 'b');
  struct Case {
    std::string body;
    bool accepted;
  };
  // The refused values with a bad character keep the right length, so only the character can be
  // the cause. "\t" and "\n" replace one byte. U+0085 and U+00E9 take two bytes in UTF-8, so two
  // are cut: 41 + 2 = 43 for the token and 34 + 2 = 36 for the id.
  const Case cases[] = {
      {nlohmann::json{{"deviceId", id}, {"deviceToken", token}, {"more", 1}}.dump(), true},
      {nlohmann::json{{"deviceId", id}, {"deviceToken", token.substr(1)}}.dump(), false},
      {nlohmann::json{{"deviceId", id}, {"deviceToken", token + "b"}}.dump(), false},
      {nlohmann::json{{"deviceId", id}, {"deviceToken", token.substr(1) + "\t"}}.dump(), false},
      {nlohmann::json{{"deviceId", id}, {"deviceToken", token.substr(2) + "\u0085"}}.dump(), false},
      {nlohmann::json{{"deviceId", id.substr(1)}, {"deviceToken", token}}.dump(), false},
      // The id travels in the Authorization header: controls and non-ASCII are refused.
      {nlohmann::json{{"deviceId", id.substr(1) + "\n"}, {"deviceToken", token}}.dump(), false},
      {nlohmann::json{{"deviceId", id.substr(2) + "\u00e9"}, {"deviceToken", token}}.dump(), false},
  };
  for (const auto& test : cases) {
    // The scripted reply is only fetched while no pair is stored. That is why the loop ends by
    // clearing the identity: after the accepted first case the client would otherwise keep
    // answering from the store.
    fake_.script().push("devices", reply(200, test.body));
    auto credential = client_.identity();
    EXPECT_EQ(credential.has_value(), test.accepted) << test.body;
    if (!test.accepted) {
      EXPECT_EQ(credential.error().code().text(), "TOLVANE_INVALID_RESPONSE");
      EXPECT_EQ(credential.error().internal_cause(), "invalid device identity");
      // Checked after every refusal, because a pair stored before the check would be picked up by
      // the next call as a valid identity.
      EXPECT_FALSE(stored(kDeviceIdAccount));
      EXPECT_FALSE(stored(kDeviceTokenAccount));
    }
    (void)client_.clear_identity();
  }
  // Written as raw text because a `nlohmann::json` object can't hold the same key twice.
  fake_.script().push("devices",
                      reply(200, R"({"deviceId":"a","deviceId":"b","deviceToken":"c"})"));
  auto duplicate = client_.identity();
  ASSERT_FALSE(duplicate);
  EXPECT_NE(duplicate.error().internal_cause()->find("duplicate field `deviceId`"),
            std::string::npos);
}

TEST_F(TolvaneClientTest, AFailedTokenWriteUndoesTheIdWrite) {
  // The id is written first and succeeds, then the token write is refused. The client has to
  // remove the id again, so the store ends up empty rather than holding half a pair.
  auto store = std::make_shared<RefusingStore>(std::string(kDeviceTokenAccount));
  TolvaneClient client = make_client(store);
  auto credential = client.identity();
  ASSERT_FALSE(credential);
  EXPECT_EQ(credential.error().code().text(), "CREDENTIAL_STORE_ERROR");
  EXPECT_FALSE(*store->get(kDeviceIdAccount));
}

TEST_F(TolvaneClientTest, OneNewRegistrationAfter401ThenTheSecondReplyIsFinal) {
  store_->set(kDeviceIdAccount, kStoredId);
  store_->set(kDeviceTokenAccount, kStoredToken);  // unknown to the service: 401
  auto renewed = client_.renew("Ab3_-xYz09Qwerty", 86400);
  ASSERT_TRUE(renewed) << renewed.error();
  EXPECT_EQ(fake_.count("devices"), 1);
  // The first call carried the stored pair and got the 401; the second carried the pair from the
  // new registration.
  ASSERT_EQ(fake_.count("renew"), 2);
  auto calls = fake_.calls();
  // `identity()` reads the pair the client has just stored, so this compares the repeated call
  // with the new identity and not the one it replaced.
  EXPECT_EQ(calls.back().authorization, "Bearer " + *client_.identity());
  EXPECT_EQ(calls.back().body, R"({"expiresInSeconds":86400})");

  fake_.forget_devices();
  // Two replies are queued because the first 401 leads to a new registration and a second attempt.
  // Only the 401 to that second attempt becomes the error.
  fake_.script().push("renew", reply(401));
  fake_.script().push("renew", reply(401));
  auto refused = client_.renew("Ab3_-xYz09Qwerty", 86400);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code().text(), "TOLVANE_AUTH_UNAVAILABLE");
  EXPECT_EQ(refused.error().context().at("status"), 401);
  EXPECT_EQ(fake_.count("renew"), 4);  // no third attempt
  // One registration from each `renew` above, 1 + 1, against 2 + 2 renew calls.
  EXPECT_EQ(fake_.count("devices"), 2);
}

TEST_F(TolvaneClientTest, RepliesAreBoundedBeforeAndAfterReading) {
  (void)client_.identity();
  fake_.script().push("renew", [] {
    upload_fakes::FakeReply oversized = reply(200);
    // One byte over the limit of 65536, and only in the declared length. The client has to refuse
    // on that number alone; the time limit below catches one that waits for the body to arrive.
    oversized.declared_length = 65537;
    return oversized;
  }());
  auto start = std::chrono::steady_clock::now();
  auto oversized = client_.renew("Ab3_-xYz09Qwerty", 3600);
  ASSERT_FALSE(oversized);
  EXPECT_EQ(oversized.error().internal_cause(), "oversized response");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  nlohmann::json view = {
      {"shareUrl", share_url("Ab3_-xYz09Qwerty")}, {"expiresAt", "soon"}, {"pad", ""}};
  // With "pad" empty, `dump().size()` is the size of everything else, and each 'p' adds exactly
  // one byte as it needs no escaping. If the rest took 100 bytes, the pad would be 65,436 long.
  // The body then sits exactly on the limit and must still be read.
  view["pad"] = std::string(65536 - view.dump().size(), 'p');
  ASSERT_EQ(view.dump().size(), 65536u);
  fake_.script().push("renew", reply(200, view.dump()));
  auto exact = client_.renew("Ab3_-xYz09Qwerty", 3600);
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->expires_at, "soon");
}

TEST_F(TolvaneClientTest, UploadsStreamsHashesAndReportsEveryChunk) {
  TempFile file(10'000);
  ProgressLog log;
  auto outcome = client_.upload(input_for(file, 10'000), log.sink(), {});
  ASSERT_TRUE(outcome) << outcome.error();

  auto objects = fake_.objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].bytes, 10'000u);
  EXPECT_TRUE(objects[0].complete);
  EXPECT_FALSE(objects[0].had_expect);
  // Compares what the storage side received with the file itself, so a lost, repeated or reordered
  // chunk would show.
  EXPECT_EQ(objects[0].sha256, util::sha256_hex(file.contents()));
  for (const char* name :
       {"content-type", "if-none-match", "x-amz-meta-upload-id", "x-amz-meta-expected-size"}) {
    EXPECT_EQ(objects[0].headers.count(name), 1u) << name;  // sent lower-cased
  }
  EXPECT_EQ(objects[0].headers.count("Content-Type"), 0u);

  const std::string id = objects[0].upload_id;
  EXPECT_EQ(outcome->remote_id, id);
  EXPECT_EQ(outcome->share_url, share_url(id));
  EXPECT_EQ(outcome->expires_at, "2026-12-18T10:00:00Z");
  EXPECT_EQ(outcome->mime_type, "text/plain");
  EXPECT_EQ(outcome->size, 10'000u);
  EXPECT_FALSE(outcome->fallback_used);
  EXPECT_FALSE(outcome->credential_scope);
  EXPECT_FALSE(outcome->object_key);
  EXPECT_EQ(outcome->service, models::UploadServiceKind::tolvane);

  // Only the job id is wanted here; `input_for` gives the same one whatever size it is passed.
  const std::string job = input_for(file, 0).job_id;
  using P = models::UploadProgress;
  // The file goes out in chunks of 4096: 4096, then 8192, then the last 1808 bytes to reach
  // 10,000. One record at 0 comes before the first chunk, and one with the closing message follows
  // once the link exists, so 10,000 appears twice.
  EXPECT_EQ(log.records(),
            (std::vector<P>{{job, "uploading", 0, 10'000, "Upload vers Tolvane Drop…"},
                            {job, "uploading", 4096, 10'000, "Upload vers Tolvane Drop…"},
                            {job, "uploading", 8192, 10'000, "Upload vers Tolvane Drop…"},
                            {job, "uploading", 10'000, 10'000, "Upload vers Tolvane Drop…"},
                            {job, "uploading", 10'000, 10'000, "Lien Tolvane Drop créé"}}));
}

TEST_F(TolvaneClientTest, AnEmptyFileSendsTheEmptyDigest) {
  TempFile file(0);
  ProgressLog log;
  ASSERT_TRUE(client_.upload(input_for(file, 0), log.sink(), {}));
  auto calls = fake_.calls();
  EXPECT_EQ(calls.back().route, "complete");
  // The digest is SHA-256 over zero bytes. An empty file gets no special treatment: completion is
  // still called and still carries a checksum.
  EXPECT_EQ(
      calls.back().body,
      R"({"checksumSha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})");
  // No chunk is sent, so only the opening and closing records remain.
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[0].bytes_sent, 0u);
  EXPECT_EQ(log.records()[1].message, "Lien Tolvane Drop créé");
}

TEST_F(TolvaneClientTest, RefusesABadCreationReplyBeforeTouchingStorage) {
  struct Case {
    const char* label;
    std::function<void(nlohmann::json&)> edit;
    const char* reason;
  };
  // Every case spoils one field of a reply that is otherwise good, and the expected text shows
  // which check caught it. The last one never reaches the validators: a number in place of the map
  // already fails in the reader.
  const Case cases[] = {
      {"id", [](auto& r) { r["uploadId"] = "short"; }, "invalid upload id"},
      {"share link",
       [](auto& r) { r["shareUrl"] = r["shareUrl"].template get<std::string>() + "?x=1"; },
       "unexpected share URL"},
      {"storage",
       [](auto& r) { r["uploadUrl"] = "https://evil.example/tolvane-drop-production/uploads/x"; },
       "unexpected storage URL"},
      {"headers", [](auto& r) { r["requiredHeaders"]["X-Extra"] = "1"; },
       "unexpected upload headers"},
      {"header value", [](auto& r) { r["requiredHeaders"].erase("If-None-Match"); },
       "missing or invalid upload headers"},
      {"type", [](auto& r) { r["requiredHeaders"] = 5; },
       "invalid type: integer, expected a map for `requiredHeaders`"},
  };
  TempFile file(100);
  for (const auto& test : cases) {
    fake_.edit_create_reply(test.edit);
    auto outcome = client_.upload(input_for(file, 100), {}, {});
    ASSERT_FALSE(outcome) << test.label;
    EXPECT_EQ(outcome.error().code().text(), "TOLVANE_INVALID_RESPONSE") << test.label;
    EXPECT_EQ(outcome.error().internal_cause(), test.reason) << test.label;
  }
  // Counted once after the loop, so a single PUT or completion in any of the cases would fail it.
  EXPECT_EQ(fake_.count("storage"), 0);
  EXPECT_EQ(fake_.count("complete"), 0);
}

TEST_F(TolvaneClientTest, AControlCharacterInAHeaderValueIsRefusedBeforeThePut) {
  TempFile file(100);
  UploadInput input = input_for(file, 100);
  // The header check compares the echoed value with this same input, so the two match and it
  // passes. The control character is caught only when the request header is built, which still
  // comes before the PUT.
  input.content_type = "text/plain\x01";  // echoed back by the service into requiredHeaders
  auto outcome = client_.upload(input, {}, {});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().internal_cause(), "failed to parse header value");
  EXPECT_EQ(fake_.count("storage"), 0);
}

TEST_F(TolvaneClientTest, StorageAndFileFailuresEndTheUploadBeforeCompletion) {
  TempFile file(5000);
  fake_.script().push("storage", reply(403));
  auto refused = client_.upload(input_for(file, 5000), {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code().text(), "TOLVANE_STORAGE_UNAVAILABLE");
  EXPECT_EQ(refused.error().context().at("status"), 403);

  UploadInput missing = input_for(file, 5000);
  missing.path = file.path().string() + ".gone";
  auto unreadable = client_.upload(missing, {}, {});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code().text(), "FILE_READ_ERROR");
  EXPECT_EQ(unreadable.error().message(), "Le fichier préparé ne peut pas être ouvert.");
  EXPECT_NE(unreadable.error().internal_cause()->find("No such file"), std::string::npos);

  // The 403 above has already counted as a PUT, so the next check needs a starting value instead
  // of 0.
  const int puts = fake_.count("storage");
  // The input claims 9000 bytes and the file holds 5000. The mismatch is found before any PUT, so
  // storage never gets a truncated object.
  auto short_file = client_.upload(input_for(file, 9000), {}, {});  // the file holds 5000
  ASSERT_FALSE(short_file);
  EXPECT_EQ(short_file.error().code().text(), "FILE_READ_ERROR");
  EXPECT_EQ(short_file.error().internal_cause(), "the file changed since it was added");
  EXPECT_EQ(fake_.count("storage"), puts);
  EXPECT_EQ(fake_.count("complete"), 0);
}

TEST_F(TolvaneClientTest, CancellationBeforeTheCallSendsNothing) {
  TempFile file(100);
  runtime::CancellationToken token;
  token.cancel();
  auto outcome = client_.upload(input_for(file, 100), {}, token);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code().text(), "UPLOAD_CANCELLED");
  EXPECT_EQ(outcome.error().message(), "L’upload a été annulé.");
  // Not even a device registration goes out: the token is looked at before the identity is needed.
  EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(TolvaneClientTest, CancellationAfterCreationEndsTheRaceBeforeThePutCompletes) {
  TempFile file(100);
  runtime::CancellationToken token;
  ProgressLog log;
  // Fires as the transfer is announced: the creation is done, the PUT about to start.
  auto outcome =
      client_.upload(input_for(file, 100), log.sink([&](auto&) { token.cancel(); }), token);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code().text(), "UPLOAD_CANCELLED");
  // The creation must have happened, or this would only repeat the test before it. The number of
  // PUTs is left unchecked because the cancellation races with the start of the transfer.
  EXPECT_EQ(fake_.count("create"), 1);
  EXPECT_EQ(fake_.count("complete"), 0);
  EXPECT_EQ(log.records().front().bytes_sent, 0u);
}

TEST_F(TolvaneClientTest, CancellationDuringTheTransferEndsItPromptly) {
  TempFile file(1 << 20);
  // Storage stalls after 65,536 of the 1,048,576 bytes, so the upload can't finish by itself and
  // only the cancellation can end it.
  fake_.stall_storage_after(64 << 10);
  runtime::CancellationToken token;
  std::atomic<bool> fired = false;
  std::chrono::steady_clock::time_point fired_at;
  ProgressLog log;
  auto sink = log.sink([&](const models::UploadProgress& progress) {
    // Cancels once 262,144 bytes are reported as sent. `exchange` lets only the first such report
    // through; later ones would move `fired_at` forward and make the measured delay too short.
    if (progress.bytes_sent >= (256u << 10) && !fired.exchange(true)) {
      fired_at = std::chrono::steady_clock::now();
      token.cancel();
    }
  });
  std::thread canceller;
  auto outcome = client_.upload(input_for(file, 1 << 20), sink, token);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code().text(), "UPLOAD_CANCELLED");
  EXPECT_LT(std::chrono::steady_clock::now() - fired_at, 2s);
  EXPECT_EQ(fake_.count("complete"), 0);
}

TEST_F(TolvaneClientTest, RenewalChecksTheIdAndTheNewLink) {
  (void)client_.identity();
  // The first id is 15 bytes long; the second has the right 16 but holds a "/", which would add a
  // segment to the request path.
  for (const char* id : {"Ab3_-xYz09Qwert", "Ab3_-xYz0/Qwerty"}) {
    auto renewed = client_.renew(id, 3600);
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error().internal_cause(), "invalid upload id");
  }
  EXPECT_EQ(fake_.count("renew"), 0);

  fake_.script().push(
      "renew",
      reply(
          200,
          nlohmann::json{{"shareUrl", share_url("Ab3_-xYz09Qwertz")}, {"expiresAt", "x"}}.dump()));
  // The scripted link ends in "z" and the requested id in "y", so a well-formed link to another
  // upload is refused. The lifetime of 0 also shows the lower clamp in the body sent.
  auto other = client_.renew("Ab3_-xYz09Qwerty", 0);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().internal_cause(), "unexpected share URL");
  EXPECT_EQ(fake_.calls().back().body, R"({"expiresInSeconds":3600})");

  // Above the upper limit, so the request carries 604800, which is seven days.
  auto renewed = client_.renew("Ab3_-xYz09Qwerty", 10'000'000);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->share_url, share_url("Ab3_-xYz09Qwerty"));
  EXPECT_EQ(renewed->expires_at, "2026-12-20T10:00:00Z");
  EXPECT_EQ(fake_.calls().back().body, R"({"expiresInSeconds":604800})");
}

TEST_F(TolvaneClientTest, DeletionAcceptsGoneCopiesAndNeverRetries) {
  (void)client_.identity();
  struct Case {
    int status;
    const char* code;  // "" for success
  };
  // A 404 counts as success because the copy is gone either way, while a 200 is refused although
  // it is a success status: only 204 confirms a deletion. Unlike `renew`, a 401 here neither
  // registers again nor repeats the call.
  for (const auto& test :
       {Case{204, ""}, Case{404, ""}, Case{200, "TOLVANE_REQUEST_REJECTED"},
        Case{401, "TOLVANE_AUTH_UNAVAILABLE"}, Case{500, "TOLVANE_UNAVAILABLE"}}) {
    const int before = fake_.count("delete");
    fake_.script().push("delete", reply(test.status, ""));
    auto removed = client_.remove("Ab3_-xYz09Qwerty");
    EXPECT_EQ(removed.has_value(), std::string_view(test.code).empty()) << test.status;
    if (!removed) {
      EXPECT_EQ(removed.error().code().text(), test.code);
    }
    // Exactly one more call per case, so the 401 and the 500 aren't retried either.
    EXPECT_EQ(fake_.count("delete"), before + 1) << test.status;
  }
  EXPECT_EQ(fake_.count("devices"), 1);  // the 401 kept the stored identity
  EXPECT_TRUE(stored(kDeviceIdAccount));
}

}  // namespace
}  // namespace upload::tolvane
