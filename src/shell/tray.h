#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <tl/expected.hpp>

typedef struct _AppIndicator AppIndicator;
typedef struct _GtkWidget GtkWidget;

namespace shell {

// The tray icon with the menu "Open Parvela", "Zuder Ovev", "Quit". The indicator takes an icon
// file, not pixels, so the icon is written as PNG into `icon_folder` first. Without a tray host
// the icon simply does not show. (The indicator reports no clicks on the icon itself, only
// menu choices.) Main thread only.
class Tray {
 public:
  struct Actions {
    std::function<void()> open;   // "open"
    std::function<void()> quick;  // "quick"
    std::function<void()> quit;   // "quit"
  };

  // Fails, with the reason, when the icon file cannot be written.
  static tl::expected<std::unique_ptr<Tray>, std::string> create(
      std::string_view identifier, const unsigned char* icon_rgba, int icon_side,
      const std::filesystem::path& icon_folder, Actions actions);
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();

  // Runs the menu item's action by id; an unknown id does nothing.
  void activate(std::string_view item_id);

 private:
  explicit Tray(Actions actions) : actions_(std::move(actions)) {}

  Actions actions_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace shell
