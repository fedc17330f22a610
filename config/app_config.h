#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "config/embedded_assets.h"

namespace config {

// Who the application is. The identifier also names the per-user folders and the keychain
// service.
struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// Logical pixels.
struct Size {
  double width;
  double height;
};

// One window the shell creates at start. Windows are addressed by label afterwards.
struct WindowSpec {
  std::string_view label;
  std::string_view title;
  // The page, relative to the embedded assets, with an optional query.
  std::string_view page;
  Size size;
  Size min_size;
  std::optional<Size> max_size;
  bool create_at_start;
  bool visible;
  bool decorations;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool always_on_top;
  bool skip_taskbar;
  bool focus;
  bool focusable;
  bool shadow;
  // Files dragged onto the window reach the page as drop events with their paths.
  bool file_drop;
};

// The shell operations the page of one window may ask for. Every entry is for the
// application's own pages only; commands of the core are not governed by it.
struct PagePermissionSet {
  std::string_view window;
  std::vector<std::string_view> operations;

  bool allows(std::string_view operation) const;
};

// The application configuration compiled into the program. Immutable once built; any thread
// may read it.
struct AppConfig {
  Identity identity;
  std::vector<WindowSpec> windows;  // "main", then "quick-drop"
  // The policy as configured, without the hashes the shell adds per page.
  std::string content_security_policy;
  std::vector<PagePermissionSet> permissions;
  EmbeddedAssetStore assets;
  // The script the shell injects into every page before the page's own scripts; the policy of
  // every HTML page names it by hash.
  std::string_view page_bridge_script;
  // 32 x 32 pixels, 4 bytes (RGBA) a pixel.
  std::span<const unsigned char> default_window_icon;

  const WindowSpec* window(std::string_view label) const;
  const PagePermissionSet* permissions_for(std::string_view window_label) const;
  // The policy sent with the page at `path`: the configured one, with the script hashes the
  // asset store gives for that page added to the sources of "default-src" (the policy has no
  // script directive of its own, so that is where scripts fall).
  std::string policy_for_page(std::string_view path) const;
};

inline constexpr int kDefaultIconSide = 32;

// Builds the configuration. Fails, with the reason, only when the embedded page is unusable
// (no index page, a missing bridge hash or an icon of the wrong size): a build fault, since
// everything here is fixed when the program is compiled.
tl::expected<AppConfig, std::string> generate_config();

}  // namespace config
