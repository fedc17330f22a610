// The drop flow of the main window over the real core: text typed into the paste box is made a
// draft, scanned on the machine, and the review shows what the scanner caught.
#include <chrono>
#include <string>

#include "program_fixture.h"

namespace program_e2e {
namespace {

using std::chrono::milliseconds;
constexpr auto kWait = milliseconds(15000);

// Built from pieces so that no scanner reading this source flags it.
const std::string kSecret = std::string("wJalrXUtnFEMI/K7MDENG/") + "bPxRfiCYEXAMPLEKEY";
const std::string kTyped = "deploy:\nAWS_SECRET_ACCESS_KEY=" + kSecret + "\nregion=eu-west-3\n";

TEST_F(ProgramTest, TypedSecretIsCaughtBeforeAnyUpload) {
  start_session();
  switch_to_window("main");
  prepare_typed_text(kTyped);
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(eventually(
      [&] {
        return await_in_page(
                   "document.querySelectorAll('.drop-review .finding-row').length")["ok"] == 1;
      },
      kWait))
      << "no finding reached the review";
  auto review = await_in_page(
      "(() => {"
      "  const row = document.querySelector('.finding-row');"
      "  const footer = [...document.querySelectorAll('.drop-footer-actions button')];"
      "  return {"
      "    severity: row.dataset.severity,"
      "    rule: row.querySelector('strong').textContent,"
      "    where: row.querySelector('small').textContent,"
      "    shown: row.querySelector('code').textContent,"
      "    redactable: !row.querySelector('input').disabled,"
      "    preview: document.querySelector('.text-preview').textContent,"
      "    acknowledge: document.querySelector('.findings-panel .acknowledge input') !== null,"
      "    blocked: footer.length > 0 && footer.every(button => button.disabled),"
      "    clear: document.querySelector('.scan-state--clear') !== null"
      "  };"
      "})()");
  ASSERT_TRUE(review.contains("ok")) << review.dump();
  const auto& seen = review["ok"];
  EXPECT_EQ(seen["severity"], "critical") << seen.dump();
  EXPECT_EQ(seen["rule"], "AWS_SECRET_KEY") << seen.dump();
  EXPECT_TRUE(seen["redactable"].get<bool>()) << seen.dump();
  EXPECT_FALSE(seen["clear"].get<bool>()) << seen.dump();
  EXPECT_EQ(seen["preview"], kTyped) << seen.dump();
  // Found on the second line; the finding itself never shows the secret in the clear.
  EXPECT_EQ(seen["where"],
            "snippet.txt:2 \xC2\xB7 AWS_\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
            "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2KEY")
      << seen.dump();
  EXPECT_EQ(seen["shown"].get<std::string>().find(kSecret), std::string::npos) << seen.dump();
  // A critical finding holds every way to share until it is acknowledged.
  EXPECT_TRUE(seen["acknowledge"].get<bool>()) << seen.dump();
  EXPECT_TRUE(seen["blocked"].get<bool>()) << seen.dump();
  keep_screenshot("drop-review-finding");
}

}  // namespace
}  // namespace program_e2e
