#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.h"

namespace shell {

class Shell;

// One window of the configuration: a GTK window holding the web view of the page. A close
// request only hides it, navigation is kept on the application's own scheme, files dragged onto
// it reach the page as paths, and the page's messages go to the shell with this window as
// sender. Main thread only; never destroyed while the program runs.
class Window {
 public:
  Window(Shell& shell, const config::WindowSpec& record, bool automation);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show(bool centre);
  void hide();
  bool visible() const;
  // Hands the page's bridge every event of `entries` (written by append_delivery), in order;
  // a page without the bridge ignores them. Nothing is awaited.
  void deliver_events(std::string_view entries);

  // Starts moving the window with the pointer, from the last button press the view saw.
  bool start_dragging();

  // True when the view shows a page of the application's own scheme.
  bool shows_own_page() const;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, int x, int y, guint time,
                                 gpointer self);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, int x, int y, guint time,
                               gpointer self);
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, int x, int y,
                           GtkSelectionData* data, guint info, guint time, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);

  void deliver_drag_event(std::string_view event, const std::string& payload_json);

  Shell& shell_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;

  // The last primary-button press on the view, for start_dragging.
  struct Press {
    guint button = 0;
    int x_root = 0;
    int y_root = 0;
    guint32 time = 0;
  } press_;

  // File drags in flight: whether the paths were asked for to announce an entering drag, or
  // for a drop, and whether the entering drag was announced.
  bool drag_entered_ = false;
  bool awaiting_enter_paths_ = false;
  bool awaiting_drop_paths_ = false;
};

}  // namespace shell
