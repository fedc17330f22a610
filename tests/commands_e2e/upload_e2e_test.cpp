// Uploads, the GoFile fallback, cancellation and the link commands, through the command driver
// against the HTTPS fakes of both services.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "commands_e2e/e2e_fixture.h"
#include "upload_fakes/fake_reply.h"
#include "upload_fakes/gofile_fake.h"
#include "upload_fakes/tolvane_fake.h"

namespace commands_e2e {
namespace {

using nlohmann::json;

class UploadE2eTest : public E2eTest {
 protected:
  // The driver pointed at the fakes. `keychain` uses the real Secret Service instead of memory.
  DriverProcess& start_against_fakes(bool keychain = false) {
    std::vector<std::string> arguments = {
        "--tolvane-base",         "https://" + tolvane_.api_host(),
        "--tolvane-storage-base", "https://" + tolvane_.storage_host(),
        "--tolvane-share-base",   std::string("https://") + upload_fakes::FakeTolvane::kShareHost,
        "--gofile-upload-base",   "https://" + gofile_.host(),
        "--gofile-api-base",      "https://" + gofile_.host(),
        "--gofile-share-base",    std::string("https://") + upload_fakes::FakeGoFile::kShareHost};
    if (!keychain) arguments.push_back("--memory-credentials");
    return start(std::move(arguments));
  }

  static json request(const json& draft, const std::string& title, std::uint64_t ttl,
                      bool acknowledge = false) {
    return {{"request",
             {{"draftId", draft["id"]},
              {"title", title},
              {"description", "desc"},
              {"ttlSeconds", ttl},
              {"acknowledgeFindings", acknowledge}}}};
  }

  json folder_draft(DriverProcess& driver, std::size_t bytes = 5) {
    write_file("project/a.txt", std::string(bytes, 'a'));
    write_file("project/b.txt", "b");
    return driver.value("create_draft_from_paths",
                        {{"paths", {(root_ / "files" / "project").string()}}});
  }

  static json history_row(DriverProcess& driver, const json& history_id) {
    for (const auto& row : driver.value("list_history")) {
      if (row["id"] == history_id) return row;
    }
    return nullptr;
  }

  // The JSON bodies Tolvane Drop received on `route`.
  std::vector<json> sent(const std::string& route) const {
    std::vector<json> bodies;
    for (const auto& call : tolvane_.calls()) {
      if (call.route == route) bodies.push_back(json::parse(call.body));
    }
    return bodies;
  }

  upload_fakes::FakeTolvane tolvane_;
  upload_fakes::FakeGoFile gofile_;
};

TEST_F(UploadE2eTest, UploadReportsProgressAndWritesHistory) {
  auto& driver = start_against_fakes(/*keychain=*/true);
  auto draft = folder_draft(driver, 10'000);
  auto result = driver.value("start_upload", request(draft, "  Rapport \n", 0));
  EXPECT_EQ(result["service"], "tolvane");
  EXPECT_EQ(result["fallbackUsed"], false);
  EXPECT_EQ(result["shareUrl"], std::string("https://") + upload_fakes::FakeTolvane::kShareHost +
                                    "/d/" + result["remoteId"].get<std::string>());
  EXPECT_EQ(result["expiresAt"], "2026-12-18T10:00:00Z");

  // A lifetime of 0 is asked for as one hour. (A device identity left in the keychain by an
  // earlier run is refused by this fake once, which repeats the creation.)
  ASSERT_FALSE(sent("create").empty());
  for (const auto& body : sent("create")) EXPECT_EQ(body["expiresInSeconds"], 3600);

  auto progress = driver.events("upload-progress");
  ASSERT_GE(progress.size(), 2u);
  const auto& last = progress.back()["payload"];
  for (const auto& event : progress) EXPECT_EQ(event["payload"]["jobId"], last["jobId"]);
  EXPECT_EQ(last["stage"], "uploading");
  EXPECT_EQ(last["message"], "Lien Tolvane Drop créé");
  EXPECT_EQ(last["bytesSent"], last["totalBytes"]);

  auto row = history_row(driver, result["historyId"]);
  ASSERT_FALSE(row.is_null());
  EXPECT_EQ(row["title"], "Rapport");
  EXPECT_EQ(row["service"], "tolvane");
  EXPECT_EQ(row["remoteId"], result["remoteId"]);
  EXPECT_EQ(row["status"], "available");
  EXPECT_EQ(row["expiresAt"], "2026-12-18T10:00:00Z");
  // The packed archive is gone; the user's files are untouched.
  EXPECT_TRUE(std::filesystem::is_empty(drafts_folder()));
  EXPECT_TRUE(std::filesystem::exists(root_ / "files" / "project" / "a.txt"));
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(UploadE2eTest, FallsBackToGoFileAndManagesItsLink) {
  tolvane_.script().push("create", upload_fakes::reply(503));
  auto& driver = start_against_fakes(/*keychain=*/true);
  auto draft = driver.value("create_draft_from_text", {{"text", "plain notes"}});
  auto result = driver.value("start_upload", request(draft, "notes", 86400));
  EXPECT_EQ(result["service"], "gofile");
  EXPECT_EQ(result["fallbackUsed"], true);
  EXPECT_EQ(result["expiresAt"], nullptr);
  ASSERT_EQ(gofile_.uploads().size(), 1u);
  bool announced = false;
  for (const auto& event : driver.events("upload-progress")) {
    announced |= event["payload"]["message"] == "Tolvane Drop indisponible · secours GoFile…";
  }
  EXPECT_TRUE(announced);

  auto row = history_row(driver, result["historyId"]);
  EXPECT_EQ(row["service"], "gofile");
  EXPECT_EQ(row["expiresAt"], nullptr);

  // A GoFile link is given again without any request and without expiry.
  auto renewed =
      driver.value("regenerate_link", {{"historyId", result["historyId"]}, {"ttlSeconds", 60}});
  EXPECT_EQ(renewed["shareUrl"], result["shareUrl"]);
  EXPECT_EQ(renewed["fallbackUsed"], false);
  EXPECT_EQ(renewed["expiresAt"], nullptr);

  // Deleting uses the guest token kept in the keychain at upload time.
  EXPECT_EQ(driver.value("delete_remote", {{"historyId", result["historyId"]}}), nullptr);
  ASSERT_EQ(gofile_.deletions().size(), 1u);
  EXPECT_EQ(gofile_.deletions()[0].authorization, "Bearer " + gofile_.uploads()[0].guest_token);
  row = history_row(driver, result["historyId"]);
  EXPECT_EQ(row["status"], "deleted");
  ASSERT_TRUE(row["deletedAt"].is_string());

  // A deleted row: deleting again sends nothing and keeps the time; renewing is refused.
  EXPECT_EQ(driver.value("delete_remote", {{"historyId", result["historyId"]}}), nullptr);
  EXPECT_EQ(gofile_.deletions().size(), 1u);
  EXPECT_EQ(history_row(driver, result["historyId"])["deletedAt"], row["deletedAt"]);
  EXPECT_EQ(
      driver.error("regenerate_link", {{"historyId", result["historyId"]}, {"ttlSeconds", 60}}),
      json::parse(
          R"({"code":"REMOTE_DELETED","message":"A deleted remote object cannot receive a new link.","recoverable":true})"));
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(UploadE2eTest, RegenerateAndDeleteTolvaneLink) {
  auto& driver = start_against_fakes();
  auto draft = driver.value("create_draft_from_text", {{"text", "hello"}});
  auto result = driver.value("start_upload", request(draft, "hello", 7200));

  auto renewed =
      driver.value("regenerate_link", {{"historyId", result["historyId"]}, {"ttlSeconds", 60}});
  EXPECT_EQ(renewed["historyId"], result["historyId"]);
  EXPECT_EQ(renewed["service"], "tolvane");
  EXPECT_EQ(renewed["fallbackUsed"], false);
  EXPECT_EQ(renewed["remoteId"], result["remoteId"]);
  EXPECT_EQ(renewed["expiresAt"], "2026-12-20T10:00:00Z");
  ASSERT_EQ(sent("renew").size(), 1u);
  EXPECT_EQ(sent("renew")[0]["expiresInSeconds"], 3600);
  EXPECT_EQ(history_row(driver, result["historyId"])["expiresAt"], "2026-12-20T10:00:00Z");

  // A refused deletion reaches the page with its context, in key order, and changes nothing.
  tolvane_.script().push("delete", upload_fakes::reply(200));
  int refused = driver.send("delete_remote", {{"historyId", result["historyId"]}});
  EXPECT_EQ(
      driver.raw_answer(refused),
      R"({"id":)" + std::to_string(refused) +
          R"(,"ok":false,"error":{"code":"TOLVANE_REQUEST_REJECTED","context":{"status":200},"message":"Tolvane Drop a refusé la demande.","recoverable":true}})");
  EXPECT_EQ(history_row(driver, result["historyId"])["status"], "available");

  EXPECT_EQ(driver.value("delete_remote", {{"historyId", result["historyId"]}}), nullptr);
  EXPECT_EQ(tolvane_.count("delete"), 2);
  EXPECT_EQ(history_row(driver, result["historyId"])["status"], "deleted");
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(UploadE2eTest, CancelStopsTheUploadWithoutHistory) {
  tolvane_.stall_storage_after(8192);
  auto& driver = start_against_fakes();
  auto draft = folder_draft(driver, 200'000);
  int upload = driver.send("start_upload", request(draft, "big", 3600));
  auto first =
      driver.wait_event([](const json& line) { return line["event"] == "upload-progress"; });
  auto job_id = first["payload"]["jobId"];
  EXPECT_EQ(driver.value("cancel_upload", {{"jobId", job_id}}), nullptr);

  auto answer = driver.answer(upload);
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"]["code"], "UPLOAD_CANCELLED") << answer.dump();
  EXPECT_TRUE(gofile_.uploads().empty());  // a cancelled job never falls back
  EXPECT_EQ(driver.value("list_history"), json::array());
  EXPECT_TRUE(std::filesystem::is_empty(drafts_folder()));
  // Cancelling the finished job again is a quiet success.
  EXPECT_EQ(driver.value("cancel_upload", {{"jobId", job_id}}), nullptr);
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(UploadE2eTest, ScannerOffUploadsDespiteFindings) {
  auto& driver = start_against_fakes();
  auto settings = driver.value("get_bootstrap")["settings"];
  settings["scannerEnabled"] = false;
  driver.value("save_settings", {{"settings", settings}});
  auto file = write_file("deploy.sh", "export TOKEN=ghp_0123456789abcdefghijABCDEFGHIJ0123\n");
  auto draft = driver.value("create_draft_from_paths", {{"paths", {file.string()}}});
  auto result = driver.value("start_upload", request(draft, "t", 3600, /*acknowledge=*/false));
  EXPECT_EQ(result["service"], "tolvane");
  // A single file is sent in place: it stays, and nothing is left in the drafts folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_TRUE(std::filesystem::is_empty(drafts_folder()));
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(UploadE2eTest, ShortCommandsAnswerWhileEightUploadsStall) {
  tolvane_.stall_storage_after(8192);
  auto& driver = start_against_fakes();
  auto text = driver.value("create_draft_from_text", {{"text", "plain notes"}});
  // Bytes that neither compress nor read as text: the transfer goes past the stall point.
  std::string noise(200'000, '\0');
  std::minstd_rand random(7);
  for (char& byte : noise) byte = static_cast<char>(random());
  auto file = write_file("noise.bin", noise);
  auto draft = driver.value("create_draft_from_paths", {{"paths", {file.string()}}});
  std::vector<int> uploads;
  for (int i = 0; i < 8; ++i)
    uploads.push_back(driver.send("start_upload", request(draft, "t", 0)));
  std::set<std::string> streaming;
  driver.wait_event([&](const json& line) {
    if (line["event"] == "upload-progress" && line["payload"]["bytesSent"] > 0)
      streaming.insert(line["payload"]["jobId"].get<std::string>());
    return streaming.size() == 8;
  });

  // Each would wait for a stalled transfer if uploads held the threads that answer them.
  constexpr std::chrono::seconds kPrompt{20};
  auto bootstrap = driver.answer(driver.send("get_bootstrap"), kPrompt);
  ASSERT_EQ(bootstrap["ok"], true) << bootstrap.dump();
  auto saved = driver.answer(
      driver.send("save_settings", {{"settings", bootstrap["value"]["settings"]}}), kPrompt);
  EXPECT_EQ(saved["ok"], true) << saved.dump();
  auto history = driver.answer(driver.send("list_history"), kPrompt);
  EXPECT_EQ(history["value"], json::array()) << history.dump();
  auto scan = driver.answer(driver.send("scan_draft", {{"draftId", text["id"]}}), kPrompt);
  EXPECT_EQ(scan["ok"], true) << scan.dump();

  for (const auto& job : streaming) driver.value("cancel_upload", {{"jobId", job}});
  for (int upload : uploads) EXPECT_EQ(driver.answer(upload)["error"]["code"], "UPLOAD_CANCELLED");
  EXPECT_EQ(driver.finish(), 0);
}

// A single file is sent in place, so it must still be the file that was added, as it was.
TEST_F(UploadE2eTest, AFileChangedSinceItWasAddedIsNotSent) {
  struct Case {
    const char* label;
    std::function<void(const std::filesystem::path&)> change;
  };
  const Case cases[] = {
      {"grown",
       [](const std::filesystem::path& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << std::string(1000, '\0');
       }},
      {"shrunk",
       [](const std::filesystem::path& path) { std::filesystem::resize_file(path, 1000); }},
      {"replaced by a link to an unscanned file",
       [this](const std::filesystem::path& path) {
         std::filesystem::remove(path);
         std::filesystem::create_symlink(write_file("other.bin", std::string(5000, '\0')), path);
       }},
  };
  auto& driver = start_against_fakes();
  for (const auto& c : cases) {
    auto file = write_file("picked.bin", std::string(5000, '\0'));
    auto draft = driver.value("create_draft_from_paths", {{"paths", {file.string()}}});
    c.change(file);
    auto error = driver.error("start_upload", request(draft, "t", 3600));
    EXPECT_EQ(error["code"], "FILE_READ_ERROR") << c.label;
    std::filesystem::remove(file);
  }
  EXPECT_EQ(tolvane_.count("storage"), 0);
  EXPECT_EQ(tolvane_.count("create"), 0);
  EXPECT_TRUE(gofile_.uploads().empty());
  EXPECT_EQ(driver.value("list_history"), json::array());
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace commands_e2e
