/*
 * Keeps the fixed settings as compile-time constants and assembles them into one AppConfig.
 * generate_config first checks the embedded icon, bridge script and hash list, then fills the
 * config and finally tests that the index page can be read. The policy lives as a list of
 * directives that is turned into text on demand: once without hashes for the stored policy, and
 * again in policy_for_page with the hashes of that page. The window and permission lookups scan
 * short lists and return pointers into the config, which must outlive them.
 */
#include "config/app_config.h"

#include <algorithm>
#include <array>
#include <utility>

#include "config/embedded_data.h"

namespace config {
namespace {

// The views refer to string literals, so they stay valid in every copy of the identity for the
// whole run.
constexpr Identity kIdentity{
    .product_name = "Parvela",
    .version = "0.1.0",
    .identifier = "com.tolvane.parvela",
    .authors = "Tolvane",
    .description = "Fast, local-first sharing for developers",
    .package_name = "parvela",
};

// With decorations off the window has no system title bar; window.startDragging, window.close,
// window.minimize and window.toggleMaximize in the lists below give its page the matching actions.
constexpr WindowSpec kMainWindow{
    .label = "main",
    .title = "Parvela",
    .page = "index.html",
    .size = {1180, 760},
    .min_size = {960, 620},
    .max_size = std::nullopt,
    .create_at_start = true,
    .visible = true,
    .decorations = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .always_on_top = false,
    .skip_taskbar = false,
    .focus = true,
    .focusable = true,
    .shadow = true,
    .file_drop = true,
};

// Created at start but hidden, so showing it later needs no new window. It loads the same
// index.html as the main window and differs by the query. The asset store matches exact paths, so
// the query has to be cut off before a lookup.
constexpr WindowSpec kQuickDropWindow{
    .label = "quick-drop",
    .title = "Parvela \u2014 Zuder Ovev",
    .page = "index.html?window=quick-drop",
    .size = {520, 620},
    .min_size = {440, 520},
    .max_size = std::nullopt,
    .create_at_start = true,
    .visible = false,
    .decorations = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .always_on_top = true,
    .skip_taskbar = true,
    .focus = true,
    .focusable = true,
    .shadow = true,
    .file_drop = true,
};

// Origins behind the roles of the policy.
constexpr std::string_view kIpcOrigin = "http://ipc.localhost";
constexpr std::string_view kAssetOrigin = "http://asset.localhost";
// This host and the next are the only https origins in the policy, and they are listed under
// img-src alone.
constexpr std::string_view kChatCdn = "https://cdn.discordapp.com";
constexpr std::string_view kChatMediaCdn = "https://media.discordapp.net";

// Owns only its list; the names and sources are views of literals or of the embedded hashes.
struct Directive {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// "default-src" must stay first, because policy_for_page adds the script hashes to the front
// entry. Each call returns a fresh list, so those additions never reach the stored policy.
std::vector<Directive> policy_directives() {
  return {
      {"default-src", {"'self'", "customprotocol:"}},
      {"connect-src", {"ipc:", kIpcOrigin}},
      {"img-src", {"'self'", "asset:", kAssetOrigin, "data:", "blob:", kChatCdn, kChatMediaCdn}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'"}},
      {"object-src", {"'none'"}},
      {"frame-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
  };
}

std::string write_policy(const std::vector<Directive>& directives) {
  std::string policy;
  for (const auto& directive : directives) {
    // The separator goes before each directive but the first, so the text does not end in "; ".
    // For example, font-src and object-src come out as "font-src 'self'; object-src 'none'".
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (auto source : directive.sources) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

// Shell operations either page may ask for (99), then those only the main window's page may.
// The page can only reach the ones the shell implements; the rest keep the set complete for
// when it does.
constexpr std::array<std::string_view, 99> kSharedOperations = {
    // Application information (8)
    "app.name", "app.version", "app.shellVersion", "app.identifier", "app.bundleType",
    "app.registerListener", "app.removeListener", "app.supportsMultipleWindows",
    // Events (4)
    "event.listen", "event.unlisten", "event.emit", "event.emitTo",
    // Images (5)
    "image.new", "image.fromBytes", "image.fromPath", "image.rgba", "image.size",
    // Menus (22)
    "menu.create", "menu.default", "menu.append", "menu.prepend", "menu.insert", "menu.remove",
    "menu.removeAt", "menu.items", "menu.get", "menu.popup", "menu.text", "menu.setText",
    "menu.isEnabled", "menu.setEnabled", "menu.isChecked", "menu.setChecked", "menu.setAccelerator",
    "menu.setIcon", "menu.setAsAppMenu", "menu.setAsWindowMenu", "menu.setAsHelpMenu",
    "menu.setAsWindowsMenu",
    // Paths (8)
    "path.resolveDirectory", "path.resolve", "path.normalize", "path.join", "path.dirname",
    "path.extname", "path.basename", "path.isAbsolute",
    // Resources (1)
    "resources.close",
    // Tray (12)
    "tray.new", "tray.getById", "tray.removeById", "tray.setIcon", "tray.setIconAsTemplate",
    "tray.setIconWithAsTemplate", "tray.setMenu", "tray.setTooltip", "tray.setTitle",
    "tray.setVisible", "tray.setTempDirPath", "tray.setShowMenuOnLeftClick",
    // Webviews (4)
    "webview.list", "webview.position", "webview.size", "webview.toggleDevtools",
    // Window queries (28)
    "window.list", "window.scaleFactor", "window.innerPosition", "window.outerPosition",
    "window.innerSize", "window.outerSize", "window.isFullscreen", "window.isMinimized",
    "window.isMaximized", "window.isFocused", "window.isDecorated", "window.isResizable",
    "window.isMaximizable", "window.isMinimizable", "window.isClosable", "window.isVisible",
    "window.isEnabled", "window.title", "window.currentMonitor", "window.primaryMonitor",
    "window.monitorFromPoint", "window.availableMonitors", "window.cursorPosition", "window.theme",
    "window.isAlwaysOnTop", "window.activityName", "window.sceneIdentifier",
    "window.internalToggleMaximize",
    // Window control (3)
    "window.close", "window.hide", "window.startDragging",
    // Clipboard (2)
    "clipboard.readText", "clipboard.writeText",
    // Native dialogs (1)
    "dialog.open",
    // URL opener (1)
    "opener.openUrl"};

// Both array sizes are written by hand and must follow the lists. One name too many does not
// compile, but one too few leaves an empty string_view at the end, and allows("") would then be
// true.
constexpr std::array<std::string_view, 2> kMainOnlyOperations = {"window.minimize",
                                                                 "window.toggleMaximize"};

std::vector<PagePermissionSet> permission_sets() {
  PagePermissionSet quick_drop{"quick-drop", {kSharedOperations.begin(), kSharedOperations.end()}};
  // Copies the shared list while quick_drop still holds it; the move below must come after this.
  // Main ends up with 99 + 2 = 101 operations.
  PagePermissionSet main{"main", quick_drop.operations};
  main.operations.insert(main.operations.end(), kMainOnlyOperations.begin(),
                         kMainOnlyOperations.end());
  return {std::move(main), std::move(quick_drop)};
}

}  // namespace

// Compares whole names, case included. There are no prefixes or wildcards, so each operation has
// to be listed by itself.
bool PagePermissionSet::allows(std::string_view operation) const {
  return std::find(operations.begin(), operations.end(), operation) != operations.end();
}

const WindowSpec* AppConfig::window(std::string_view label) const {
  for (const auto& record : windows) {
    if (record.label == label) return &record;
  }
  return nullptr;
}

// A null result means the window has no permission set, so callers must check it before they ask
// allows.
const PagePermissionSet* AppConfig::permissions_for(std::string_view window_label) const {
  for (const auto& set : permissions) {
    if (set.window == window_label) return &set;
  }
  return nullptr;
}

std::string AppConfig::policy_for_page(std::string_view path) const {
  auto directives = policy_directives();
  // A reference, so the hashes land in the list that is written out below. The global ones come
  // first, giving "default-src 'self' customprotocol: 'sha256-...'; connect-src ...". The path is
  // not checked against the stored assets.
  auto& default_sources = directives.front().sources;
  for (auto hash : assets.global_script_hashes()) default_sources.push_back(hash);
  for (auto hash : assets.page_script_hashes(path)) default_sources.push_back(hash);
  return write_policy(directives);
}

tl::expected<AppConfig, std::string> generate_config() {
  const auto& data = detail::kEmbeddedData;
  // 32 * 32 * 4 = 4096 bytes.
  if (data.icon_rgba.size() != kDefaultIconSide * kDefaultIconSide * 4) {
    return tl::make_unexpected("the default window icon is not 32 x 32 RGBA");
  }
  if (data.global_script_hashes.empty() || data.bridge_script.empty()) {
    return tl::make_unexpected("the page bridge script or its hash is missing");
  }
  // The bridge script and the icon are views into the embedded data, not copies.
  AppConfig config{
      .identity = kIdentity,
      .windows = {kMainWindow, kQuickDropWindow},
      .content_security_policy = write_policy(policy_directives()),
      .permissions = permission_sets(),
      .assets = {},
      .page_bridge_script = data.bridge_script,
      .default_window_icon = data.icon_rgba,
  };
  // find decompresses the page and the result is dropped, so this catches damaged data as well as
  // a missing entry.
  if (!config.assets.find("/index.html")) {
    return tl::make_unexpected("the embedded page has no readable /index.html");
  }
  return config;
}

}  // namespace config
