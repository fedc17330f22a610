// The history screen of the program over the real core and the HTTPS fake of Tolvane Drop: a
// typed snippet is shared as a link, then found, renewed and deleted from the history.
#include <chrono>
#include <string>

#include "program_fixture.h"
#include "support/test_pki.h"
#include "upload_fakes/tolvane_fake.h"

namespace program_e2e {
namespace {

using std::chrono::milliseconds;
constexpr auto kWait = milliseconds(20000);

class HistoryTest : public ProgramTest {
 protected:
  void start_against_fake() {
    set_env("SSL_CERT_FILE", test_support::TestPki::get().ca_certificate().string());
    start_session({"--tolvane-base", "https://" + tolvane_.api_host(), "--tolvane-storage-base",
                   "https://" + tolvane_.storage_host(), "--tolvane-share-base",
                   std::string("https://") + upload_fakes::FakeTolvane::kShareHost});
  }

  // Whether the fake answered `count` calls of `route`, within the wait.
  bool fake_saw(const std::string& route, int count) {
    return eventually([&] { return tolvane_.count(route) >= count; }, kWait);
  }

  // The one upload row: its title, service, status and how many actions it offers.
  nlohmann::json upload_row() {
    return await_in_page(
        "(() => {"
        "  const rows = [...document.querySelectorAll('.history-row:not(.history-row--header)')];"
        "  if (rows.length !== 1) return {rows: rows.length};"
        "  const row = rows[0];"
        "  return {"
        "    title: row.querySelector('.history-name strong').textContent,"
        "    service: row.children[1].textContent,"
        "    status: row.querySelector('.status-badge').dataset.status,"
        "    actions: row.querySelectorAll('.history-actions button').length"
        "  };"
        "})()")["ok"];
  }

  upload_fakes::FakeTolvane tolvane_;
};

TEST_F(HistoryTest, SharedLinkIsRenewedAndDeletedFromTheHistory) {
  start_against_fake();
  switch_to_window("main");
  prepare_typed_text("Release checklist: tag, build, announce.\n");
  ASSERT_FALSE(HasFatalFailure());

  // Nothing to hold it back: the link is made at once.
  ASSERT_TRUE(page_eventually("document.querySelector('.scan-state--clear') !== null", kWait))
      << "the scan never came back clear";
  ASSERT_TRUE(await_in_page("document.querySelector('.drop-footer-actions button').click()")
                  .contains("ok"));
  ASSERT_TRUE(page_eventually("document.querySelector('.share-link') !== null", kWait))
      << "no link was shown";
  const auto link = await_in_page("document.querySelector('.share-link').textContent")["ok"];
  EXPECT_NE(link.get<std::string>().find(std::string("https://") +
                                         upload_fakes::FakeTolvane::kShareHost + "/d/"),
            std::string::npos)
      << link.dump();
  ASSERT_EQ(tolvane_.objects().size(), 1u);
  EXPECT_TRUE(tolvane_.objects()[0].complete);

  ASSERT_TRUE(await_in_page("document.querySelectorAll('nav button')[1].click()").contains("ok"));
  ASSERT_TRUE(page_eventually(
      "document.querySelectorAll('.history-row:not(.history-row--header)').length === 1", kWait))
      << "the upload never reached the history screen";
  auto row = upload_row();
  EXPECT_EQ(row["title"], "snippet.txt") << row.dump();
  EXPECT_EQ(row["service"], "Tolvane Drop") << row.dump();
  EXPECT_EQ(row["status"], "available") << row.dump();
  EXPECT_EQ(row["actions"], 3) << row.dump();  // renew, delete, more
  keep_screenshot("history-after-upload");

  // Renewing asks the service for a new link and copies it.
  ASSERT_TRUE(await_in_page("document.querySelectorAll('.history-actions button')[0].click()")
                  .contains("ok"));
  EXPECT_TRUE(fake_saw("renew", 1));
  EXPECT_TRUE(page_eventually("document.querySelector('.toast') !== null", kWait));

  // Deleting waits for the confirmation, then the row shows the deletion and offers it no more.
  ASSERT_TRUE(await_in_page("document.querySelectorAll('.history-actions button')[1].click()")
                  .contains("ok"));
  ASSERT_TRUE(page_eventually("document.querySelector('.dialog-panel') !== null", kWait));
  EXPECT_EQ(tolvane_.count("delete"), 0);
  ASSERT_TRUE(await_in_page("document.querySelector('.dialog-footer .button--danger').click()")
                  .contains("ok"));
  EXPECT_TRUE(fake_saw("delete", 1));
  EXPECT_TRUE(page_eventually(
      "document.querySelector('.history-row .status-badge')?.dataset.status === 'deleted'", kWait));
  row = upload_row();
  EXPECT_EQ(row["status"], "deleted") << row.dump();
  EXPECT_EQ(row["actions"], 1) << row.dump();
  EXPECT_EQ(tolvane_.count("delete"), 1);
  keep_screenshot("history-after-delete");
}

}  // namespace
}  // namespace program_e2e
