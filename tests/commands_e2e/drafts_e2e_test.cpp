// Drafts, scanning, redaction and the acknowledgement gate, through the command driver.
#include <gtest/gtest.h>

#include <cstdlib>

#include "commands_e2e/e2e_fixture.h"

namespace commands_e2e {
namespace {

using nlohmann::json;

// A GitHub personal access token: a critical finding.
constexpr const char* kToken = "ghp_0123456789abcdefghijABCDEFGHIJ0123";

const json* finding_of(const json& scan, const std::string& rule) {
  for (const auto& finding : scan["findings"]) {
    if (finding["ruleId"] == rule) return &finding;
  }
  return nullptr;
}

TEST_F(E2eTest, TextAndPathDrafts) {
  auto& driver = start();
  auto snippet = driver.value("create_draft_from_text", {{"text", "hello"}});
  EXPECT_EQ(snippet["kind"], "text");
  EXPECT_EQ(snippet["title"], "snippet.txt");
  EXPECT_EQ(snippet["textPreview"], "hello");
  EXPECT_EQ(snippet["path"], nullptr);  // absent values are written as null, never left out
  auto named =
      driver.value("create_draft_from_text", {{"text", "# notes"}, {"suggestedName", "notes.md"}});
  EXPECT_EQ(named["title"], "notes.md");
  EXPECT_NE(named["id"], snippet["id"]);

  write_file("project/a.txt", "alpha");
  write_file("project/sub/b.txt", "beta");
  auto folder = driver.value("create_draft_from_paths",
                             {{"paths", {(root_ / "files" / "project").string()}}});
  EXPECT_EQ(folder["kind"], "folder");
  EXPECT_EQ(folder["entries"].size(), 2u);
  EXPECT_EQ(folder["totalBytes"], 9);

  // Two creations sent together both succeed, with different ids.
  int first = driver.send("create_draft_from_text", {{"text", "one"}});
  int second = driver.send("create_draft_from_text", {{"text", "two"}});
  auto one = driver.answer(first);
  auto two = driver.answer(second);
  ASSERT_EQ(one["ok"], true);
  ASSERT_EQ(two["ok"], true);
  EXPECT_NE(one["value"]["id"], two["value"]["id"]);

  struct Refusal {
    const char* command;
    json args;
    const char* message;
  };
  for (const auto& refusal :
       {Refusal{"create_draft_from_text", {{"text", ""}}, "The text is empty."},
        Refusal{"create_draft_from_paths",
                {{"paths", json::array()}},
                "No file or folder was selected."}}) {
    auto error = driver.error(refusal.command, refusal.args);
    EXPECT_EQ(error["code"], "INVALID_INPUT");
    EXPECT_EQ(error["message"], refusal.message);
  }
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(E2eTest, ScanAndRedact) {
  auto& driver = start();
  auto draft = driver.value("create_draft_from_text",
                            {{"text", std::string("deploy with ") + kToken + "\n"}});
  auto scan = driver.value("scan_draft", {{"draftId", draft["id"]}});
  const json* token = finding_of(scan, "GITHUB_TOKEN");
  ASSERT_NE(token, nullptr) << scan.dump();
  EXPECT_EQ(scan["scannedFiles"], 1);
  // Finding ids are stable: a second scan names the same findings.
  EXPECT_EQ(driver.value("scan_draft", {{"draftId", draft["id"]}})["findings"], scan["findings"]);

  auto empty =
      driver.error("redact_draft", {{"draftId", draft["id"]}, {"findingIds", json::array()}});
  EXPECT_EQ(empty["code"], "INVALID_INPUT");
  EXPECT_EQ(empty["message"], "No redaction target was selected.");

  auto redacted =
      driver.value("redact_draft", {{"draftId", draft["id"]}, {"findingIds", {(*token)["id"]}}});
  EXPECT_NE(redacted["id"], draft["id"]);
  auto rescan = driver.value("scan_draft", {{"draftId", redacted["id"]}});
  EXPECT_EQ(finding_of(rescan, "GITHUB_TOKEN"), nullptr) << rescan.dump();

  EXPECT_EQ(driver.error("scan_draft", {{"draftId", "never-issued"}})["code"], "DRAFT_NOT_FOUND");
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(E2eTest, ScanReadsInsideArchivesOnlyWhenTheSettingSaysSo) {
  auto& driver = start();
  write_file("bundle/deploy.txt", std::string("token ") + kToken + "\n");
  auto archive = root_ / "files" / "bundle.zip";
  ASSERT_EQ(std::system(("cd '" + (root_ / "files" / "bundle").string() + "' && zip -q '" +
                         archive.string() + "' deploy.txt")
                            .c_str()),
            0);
  auto draft = driver.value("create_draft_from_paths", {{"paths", {archive.string()}}});

  auto closed = driver.value("scan_draft", {{"draftId", draft["id"]}});
  EXPECT_EQ(closed["scannedFiles"], 0);
  EXPECT_EQ(closed["skippedFiles"], 1);
  EXPECT_EQ(closed["limitations"], json::array({"Content not inspected: bundle.zip"}));

  auto settings = driver.value("get_bootstrap")["settings"];
  settings["scanArchives"] = true;
  settings["scannerEnabled"] = false;  // the scan command scans whatever this says
  driver.value("save_settings", {{"settings", settings}});
  auto opened = driver.value("scan_draft", {{"draftId", draft["id"]}});
  EXPECT_NE(finding_of(opened, "GITHUB_TOKEN"), nullptr) << opened.dump();
  EXPECT_EQ(driver.finish(), 0);
}

TEST_F(E2eTest, GateRefusesUnacknowledgedHighFindingsBeforeAnythingIsPacked) {
  // No upload service is reachable at these addresses: the gate must stop the upload first.
  auto& driver = start({"--memory-credentials", "--tolvane-base", "https://127.0.0.1:9",
                        "--gofile-upload-base", "https://127.0.0.1:9", "--gofile-api-base",
                        "https://127.0.0.1:9", "--gofile-share-base", "https://127.0.0.1:9"});
  write_file("secret/config.env", std::string("GITHUB=") + kToken + "\n");
  write_file("secret/readme.txt", "read me");
  auto draft =
      driver.value("create_draft_from_paths", {{"paths", {(root_ / "files" / "secret").string()}}});
  auto error = driver.error("start_upload", {{"request",
                                              {{"draftId", draft["id"]},
                                               {"title", "conf"},
                                               {"description", ""},
                                               {"ttlSeconds", 3600},
                                               {"acknowledgeFindings", false}}}});
  EXPECT_EQ(error["code"], "SECRET_ACK_REQUIRED") << error.dump();
  EXPECT_TRUE(driver.events("upload-progress").empty());
  EXPECT_EQ(driver.value("list_history"), json::array());
  // Nothing was packed: the drafts folder holds no archive folder.
  EXPECT_TRUE(std::filesystem::is_empty(drafts_folder()));
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace commands_e2e
