/*
 * Builds the tray icon and its menu from GTK widgets and an AppIndicator, and turns menu choices
 * into calls of the caller's actions. The pixels are first written out as PNG, then the menu is
 * built, and last the indicator receives the file's path and the menu. Each menu entry carries its
 * id as object data; choosing it leads to activate, which matches that id to an action.
 */
#include "shell/tray.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <array>

namespace shell {
namespace {

struct MenuItem {
  const char* id;
  const char* text;
};

constexpr std::array<MenuItem, 3> kMenuItems = {{
    {"open", "Open Parvela"},
    {"quick", "Zuder Ovev"},
    {"quit", "Quit"},
}};

constexpr const char* kIconName = "parvela-tray";

}  // namespace

tl::expected<std::unique_ptr<Tray>, std::string> Tray::create(
    std::string_view identifier, const unsigned char* icon_rgba, int icon_side,
    const std::filesystem::path& icon_folder, Actions actions) {
  std::error_code failure;
  std::filesystem::create_directories(icon_folder, failure);
  if (failure)
    return tl::make_unexpected("cannot create " + icon_folder.string() + ": " + failure.message());
  const auto icon_path = icon_folder / (std::string(kIconName) + ".png");
  // The pixbuf borrows icon_rgba without copying, so the pixels must stay valid until the unref
  // below. They are RGBA, 8 bits a channel, with no padding: a side of 32 gives rows of 128 bytes
  // and 4096 bytes in all.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(icon_rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon_side,
                                             icon_side, icon_side * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(icon, icon_path.c_str(), "png", &error, nullptr);
  g_object_unref(icon);
  if (!saved) {
    std::string reason = error != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return tl::make_unexpected("cannot write the tray icon: " + reason);
  }

  std::unique_ptr<Tray> tray(new Tray(std::move(actions)));
  tray->menu_ = gtk_menu_new();
  // A new menu has a floating reference; sinking it makes this object an owner, which the
  // destructor's unref pairs with.
  g_object_ref_sink(tray->menu_);
  for (const auto& item : kMenuItems) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.text);
    g_object_set_data(G_OBJECT(entry), "parvela-item-id", const_cast<char*>(item.id));
    g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer self) {
                       auto* id = static_cast<const char*>(
                           g_object_get_data(G_OBJECT(entry), "parvela-item-id"));
                       static_cast<Tray*>(self)->activate(id != nullptr ? id : "");
                     }),
                     tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), entry);
  }
  gtk_widget_show_all(tray->menu_);

  const std::string id(identifier);
  // An absolute icon path rather than a name in an icon theme folder: the indicator's fallback
  // to a plain status icon (no tray host) reads a theme path it has already released.
  tray->indicator_ = app_indicator_new(std::string(identifier).c_str(), icon_path.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // The indicator has no tooltip; its title is what hosts show on hover.
  app_indicator_set_title(tray->indicator_, "Parvela");
  app_indicator_set_menu(tray->indicator_, GTK_MENU(tray->menu_));
  // An indicator starts out passive, that is hidden, so it is made active once its title and menu
  // are set.
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) g_object_unref(menu_);
}

void Tray::activate(std::string_view item_id) {
  try {
    // An action left empty is skipped, since calling an empty std::function would throw.
    if (item_id == "open" && actions_.open) actions_.open();
    if (item_id == "quick" && actions_.quick) actions_.quick();
    if (item_id == "quit" && actions_.quit) actions_.quit();
  } catch (...) {
    // Window failures are ignored here; nothing may unwind into GTK.
  }
}

}  // namespace shell
