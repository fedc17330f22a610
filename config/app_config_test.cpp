/*
 * Pins the built configuration to exact values: policy text, permission sets, windows, asset
 * lookup and icon size. The tests share one config, built on first use. The bridge hash is
 * computed here from the script text with OpenSSL, so a script that changes without its stored
 * hash makes a test fail.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <string>

namespace config {
namespace {

const AppConfig& the_config() {
  static const AppConfig config = *generate_config();
  return config;
}

// The 32 digest bytes make 11 base64 groups of 4, so 44 characters ending in one "=".
// EVP_EncodeBlock also writes a terminating zero, which fits in the 64 bytes and is not part of
// the returned length.
std::string sha256_base64(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char encoded[64] = {};
  int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
  return std::string(reinterpret_cast<char*>(encoded), length);
}

TEST(AppConfig, PolicyIsOneLineInDirectiveOrder) {
  EXPECT_EQ(the_config().content_security_policy,
            "default-src 'self' customprotocol:; connect-src ipc: http://ipc.localhost; "
            "img-src 'self' asset: http://asset.localhost data: blob: "
            "https://cdn.discordapp.com https://media.discordapp.net; "
            "style-src 'self' 'unsafe-inline'; font-src 'self'; object-src 'none'; "
            "frame-src 'none'; base-uri 'none'; form-action 'none'");
}

TEST(AppConfig, PagePolicyNamesTheInjectedBridgeScriptByHash) {
  const auto& config = the_config();
  const std::string hash = "'sha256-" + sha256_base64(config.page_bridge_script) + "'";
  // 8 characters for the opening quote and "sha256-", 44 of base64 and the closing quote: 8 + 44 +
  // 1 = 53.
  ASSERT_EQ(hash.size(), 53u);
  ASSERT_EQ(config.assets.global_script_hashes().size(), 1u);
  EXPECT_EQ(config.assets.global_script_hashes()[0], hash);
  // sizeof counts the terminating zero, hence the - 1: the prefix is 34 characters, and substr
  // keeps the rest from "; connect-src" on. The hash must therefore sit at the end of default-src
  // and nothing else may change.
  EXPECT_EQ(
      config.policy_for_page("/index.html"),
      "default-src 'self' customprotocol: " + hash +
          config.content_security_policy.substr(sizeof "default-src 'self' customprotocol:" - 1));
}

TEST(AppConfig, PermissionSetsDifferOnlyInMinimiseAndMaximise) {
  const auto& config = the_config();
  const auto* main = config.permissions_for("main");
  const auto* quick = config.permissions_for("quick-drop");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(quick, nullptr);
  EXPECT_EQ(main->operations.size(), 101u);
  EXPECT_EQ(quick->operations.size(), 99u);
  // Together with the two sizes above, this shows that main has the whole quick-drop list and two
  // entries more.
  for (auto op : quick->operations) EXPECT_TRUE(main->allows(op)) << op;
  struct Case {
    std::string_view op;
    bool main, quick;
  };
  // The rows with false twice name operations that neither page may ask for.
  for (auto [op, in_main, in_quick] :
       {Case{"window.minimize", true, false}, Case{"window.toggleMaximize", true, false},
        Case{"window.close", true, true}, Case{"window.hide", true, true},
        Case{"window.startDragging", true, true}, Case{"dialog.open", true, true},
        Case{"opener.openUrl", true, true}, Case{"clipboard.readText", true, true},
        Case{"clipboard.readImage", false, false}, Case{"dialog.save", false, false},
        Case{"window.setSize", false, false}, Case{"webview.create", false, false},
        Case{"globalShortcut.register", false, false}}) {
    EXPECT_EQ(main->allows(op), in_main) << op;
    EXPECT_EQ(quick->allows(op), in_quick) << op;
  }
  EXPECT_EQ(config.permissions_for("other"), nullptr);
}

TEST(AppConfig, WindowsAreMainThenHiddenQuickDrop) {
  const auto& config = the_config();
  ASSERT_EQ(config.windows.size(), 2u);
  EXPECT_EQ(config.windows[0].label, "main");
  EXPECT_TRUE(config.windows[0].visible);
  const auto* quick = config.window("quick-drop");
  ASSERT_NE(quick, nullptr);
  EXPECT_FALSE(quick->visible);
  EXPECT_TRUE(quick->always_on_top && quick->skip_taskbar);
  EXPECT_EQ(quick->title, "Parvela \xE2\x80\x94 Zuder Ovev");
  EXPECT_EQ(quick->page, "index.html?window=quick-drop");
  EXPECT_EQ(config.window("Main"), nullptr);
}

TEST(EmbeddedAssetStore, FindsExactPathsOnly) {
  const auto& assets = the_config().assets;
  auto index = assets.find("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html");
  // rfind with position 0 can match only at the start, so it serves as a prefix test.
  EXPECT_EQ(index->bytes.rfind("<!doctype html>", 0), 0u) << index->bytes.substr(0, 40);
  EXPECT_EQ(index->bytes.find("<script>"), std::string::npos);  // no inline script

  // Every bundle the index page names is stored and decompresses.
  int bundles = 0;
  for (auto path : assets.paths()) {
    if (path.starts_with("/assets/")) {
      ++bundles;
      // The index page refers to its bundles relative to itself, as "./assets/...", while the
      // store keeps "/assets/..."; the added "." bridges the two.
      EXPECT_NE(index->bytes.find("." + std::string(path)), std::string::npos) << path;
      EXPECT_TRUE(assets.find(path)) << path;
    }
  }
  EXPECT_EQ(bundles, 2);

  // A query, a missing leading slash, another case, a folder and an unresolved ".." must each
  // miss, since the store does not normalise paths.
  for (auto missing : {"/index.html?window=quick-drop", "index.html", "/INDEX.HTML", "/",
                       "/assets/", "/../index.html", ""}) {
    EXPECT_FALSE(assets.find(missing)) << missing;
  }
}

TEST(AppConfig, DefaultIconIs32By32Rgba) {
  EXPECT_EQ(the_config().default_window_icon.size(), 4096u);
}

}  // namespace
}  // namespace config
