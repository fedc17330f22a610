/*
 * Runs one application window: it builds the GTK window and its web view, loads the page, and then
 * reacts through signal handlers that receive the Window as a raw pointer. Page messages pass
 * through on_message to the shell, which answers through a PendingReply; events go the other way
 * through deliver_events. Closing hides the window, and navigation away from the page's origin is
 * refused. A file drag runs through four handlers that share three flags, since the paths arrive
 * separately from the signals that ask for them.
 */
#include "shell/window.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/event_hub.h"
#include "shell/page_message.h"
#include "shell/shell.h"

namespace shell {
namespace {

constexpr const char* kUriListTarget = "text/uri-list";

bool offers_uri_list(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriListTarget);
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list) return true;
  }
  return false;
}

bool own_page_address(std::string_view uri) {
  // Without the slash, an address whose host merely begins with the origin's host would match too.
  const std::string prefix = std::string(kPageOrigin) + "/";
  return uri.starts_with(prefix);
}

// Absolute local paths of a text/uri-list; other addresses are left out.
std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uris != nullptr && *uri != nullptr; ++uri) {
    gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
    if (path != nullptr && g_path_is_absolute(path)) paths.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return paths;
}

nlohmann::json position(int x, int y) { return {{"x", x}, {"y", y}}; }

// The reply of one page message: holds WebKit's reply object and the page's script context
// until the answer is sent.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void send(const std::string& envelope) {
    JSCValue* value = jsc_value_new_from_json(context, envelope.c_str());
    if (value == nullptr) return;
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void centre_on_monitor(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // A window not yet realized has no GdkWindow, so the primary monitor stands in. Where the
  // display names no primary the first monitor is taken, and with none at all the window is not
  // moved.
  GdkMonitor* monitor = gdk_window != nullptr
                            ? gdk_display_get_monitor_at_window(display, gdk_window)
                            : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  // The work area leaves out panels and has its own origin: an area at x 1920 and 1920 wide puts
  // an 800 wide window at 1920 + 560 = 2480.
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace

Window::Window(Shell& shell, const config::WindowSpec& record, bool automation)
    : shell_(shell), label_(record.label) {
  const auto& config = shell.config();
  content_ = webkit_user_content_manager_new();
  const std::string bridge(config.page_bridge_script);
  // Injected at document start so the bridge exists before the page's own scripts run, and in the
  // top frame only, so embedded frames do not get it.
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  // The handler name and the signal detail below must be the same; both are set up before the page
  // loads, so its first message finds them.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "parvela",
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::parvela", G_CALLBACK(on_message),
                   this);

  // These three properties can be set only at construction, hence g_object_new. The view takes its
  // own reference to content_; the one from its creation stays with this object until the
  // destructor.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context(), "user-content-manager",
                   content_, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(record.title).c_str());
  gtk_window_set_default_size(window_, static_cast<int>(record.size.width),
                              static_cast<int>(record.size.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(record.min_size.width);
  hints.min_height = static_cast<int>(record.min_size.height);
  // The maximum joins the mask only when one is configured; otherwise its zero fields would count
  // as a limit.
  int hint_mask = GDK_HINT_MIN_SIZE;
  if (record.max_size) {
    hints.max_width = static_cast<int>(record.max_size->width);
    hints.max_height = static_cast<int>(record.max_size->height);
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
  gtk_window_set_decorated(window_, record.decorations);
  gtk_window_set_resizable(window_, record.resizable);
  gtk_window_set_deletable(window_, record.closable);
  gtk_window_set_keep_above(window_, record.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, record.skip_taskbar);
  gtk_window_set_skip_pager_hint(window_, record.skip_taskbar);
  gtk_window_set_accept_focus(window_, record.focusable);
  gtk_window_set_focus_on_map(window_, record.focus);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // The pixbuf borrows the configured pixels without copying and the window keeps the pixbuf, so
  // the pixel array must outlive the window's use of the icon.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(
      config.default_window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, config::kDefaultIconSide,
      config::kDefaultIconSide, config::kDefaultIconSide * 4, nullptr, nullptr);
  gtk_window_set_icon(window_, icon);
  g_object_unref(icon);

  // The container takes over the view's floating reference, so view_ is a borrowed pointer that
  // goes away with window_.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  if (record.file_drop) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  }
  gtk_widget_show(GTK_WIDGET(view_));

  const std::string address = std::string(kPageOrigin) + "/" + std::string(record.page);
  webkit_web_view_load_uri(view_, address.c_str());
  if (record.visible) gtk_widget_show(GTK_WIDGET(window_));
}

Window::~Window() {
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(content_);
}

void Window::show(bool centre) {
  // Moving first keeps the window from appearing in its old place and then jumping.
  if (centre) centre_on_monitor(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void Window::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool Window::visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void Window::deliver_events(std::string_view entries) {
  // The entries travel as a string argument that the page bridge reads with JSON.parse: nothing
  // of them is ever compiled as script, so nothing needs escaping here, and the page parses one
  // array rather than a script of literals. The loop over the events is the bridge's own, which
  // the page's engine keeps compiled, rather than one in this script, made anew for every batch.
  static constexpr char kDeliver[] = "window.__PARVELA__?.deliverBatch(events);";
  // Room for two brackets and the terminator: the 3 characters 1,2 become [1,2] in a buffer of 6
  // bytes. The copy goes by length because a string_view need not end in a zero byte.
  auto* text = static_cast<gchar*>(g_malloc(entries.size() + 3));
  text[0] = '[';
  std::memcpy(text + 1, entries.data(), entries.size());
  text[entries.size() + 1] = ']';
  text[entries.size() + 2] = '\0';
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The key events becomes the script's variable of that name. The variant takes over text, which
  // must therefore come from g_malloc and is not freed here.
  g_variant_dict_insert_value(&arguments, "events", g_variant_new_take_string(text));
  GVariant* packed = g_variant_ref_sink(g_variant_dict_end(&arguments));
  webkit_web_view_call_async_javascript_function(view_, kDeliver, -1, packed, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  g_variant_unref(packed);
}

bool Window::start_dragging() {
  // The stored press supplies the button, position and time GTK wants, as no press event is at
  // hand in this call; button stays 0 until a first press.
  if (press_.button == 0) return false;
  gtk_window_begin_move_drag(window_, static_cast<int>(press_.button), press_.x_root, press_.y_root,
                             press_.time);
  return true;
}

bool Window::shows_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && own_page_address(uri);
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  // A close request never destroys a window: it hides it, and its page stays loaded.
  static_cast<Window*>(self)->hide();
  return TRUE;
}

void Window::on_view_close(WebKitWebView*, gpointer self) { static_cast<Window*>(self)->hide(); }

gboolean Window::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    auto& press = static_cast<Window*>(self)->press_;
    press = {event->button, static_cast<int>(event->x_root), static_cast<int>(event->y_root),
             event->time};
  }
  return FALSE;  // the page sees the press as well
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  // TRUE means decided here, FALSE leaves WebKit's default. Responses must be let out before the
  // cast below, as they come with a different decision class.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && own_page_address(uri)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean Window::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<Window*>(self);
  // Shared so that the shell can answer after this function has returned; the last holder to go
  // releases the references.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  auto answer = [pending](std::string envelope) { pending->send(envelope); };
  try {
    if (!window->shows_own_page()) {
      answer(error_text_envelope("Messages are accepted only from the application's own page."));
      return TRUE;
    }
    gchar* json = jsc_value_to_json(value, 0);
    const std::string text = json != nullptr ? json : "";
    g_free(json);
    window->shell_.handle_page_message(*window, text, std::move(answer));
  } catch (...) {
    // answer may already have been moved from, so the reply goes through pending. No exception may
    // unwind into the C code that emitted the signal.
    pending->send(error_text_envelope("The shell could not handle the message."));
  }
  return TRUE;
}

void Window::deliver_drag_event(std::string_view event, const std::string& payload_json) {
  std::string entries;
  if (append_delivery(entries, event, payload_json)) deliver_events(entries);
}

gboolean Window::on_drag_motion(GtkWidget* widget, GdkDragContext* context, int x, int y,
                                guint time, gpointer self) {
  if (!offers_uri_list(context)) return FALSE;
  auto* window = static_cast<Window*>(self);
  // The first motion asks for the paths, motions during the wait send nothing, and later ones
  // report positions. So motion, motion, data, motion yields a request, silence, drag-enter and
  // drag-over.
  if (!window->drag_entered_ && !window->awaiting_enter_paths_) {
    window->awaiting_enter_paths_ = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  } else if (window->drag_entered_) {
    window->deliver_drag_event("parvela://drag-over",
                               nlohmann::json{{"position", position(x, y)}}.dump());
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void Window::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  if (!offers_uri_list(context)) return;
  // This signal has no return value to claim it with, so stopping the emission is what keeps later
  // handlers from running.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  auto* window = static_cast<Window*>(self);
  // GTK sends a leave right before a drop as well; the drop resets the state instead.
  if (window->drag_entered_ && !window->awaiting_drop_paths_) {
    // At this moment a drop cannot be told from a real leave, so the decision waits for the main
    // loop. If a drop follows, on_drag_drop has by then set awaiting_drop_paths_, or on_drag_data
    // has already cleared drag_entered_; either one silences the event.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Window*>(data);
          if (w->drag_entered_ && !w->awaiting_drop_paths_) {
            w->drag_entered_ = false;
            w->deliver_drag_event("parvela://drag-leave", "null");
          }
          return G_SOURCE_REMOVE;
        },
        window, nullptr);
  }
  // A leave before the paths came cancels the request: on_drag_data announces nothing if they
  // still arrive, and the next motion asks again.
  window->awaiting_enter_paths_ = false;
}

gboolean Window::on_drag_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time,
                              gpointer self) {
  if (!offers_uri_list(context)) return FALSE;
  // Set before the request, since on_drag_data tells a drop from an entering drag by this flag and
  // then finishes the drag.
  static_cast<Window*>(self)->awaiting_drop_paths_ = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriListTarget), time);
  return TRUE;
}

void Window::on_drag_data(GtkWidget* widget, GdkDragContext* context, int x, int y,
                          GtkSelectionData* data, guint, guint time, gpointer self) {
  auto* window = static_cast<Window*>(self);
  if (!window->awaiting_drop_paths_ && !window->awaiting_enter_paths_) return;
  // WebKit must not see the file list: it would navigate to the dropped file:// address.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  nlohmann::json payload = {{"paths", dropped_paths(data)}, {"position", position(x, y)}};
  // File names can hold bytes that are not UTF-8. By default dump would throw on them, here inside
  // a GTK callback; the replace handler puts U+FFFD in their place.
  const std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The drop is tested first, as it can come while the enter paths are still awaited; clearing all
  // three flags readies the window for the next drag.
  if (window->awaiting_drop_paths_) {
    window->awaiting_drop_paths_ = false;
    window->awaiting_enter_paths_ = false;
    window->drag_entered_ = false;
    window->deliver_drag_event("parvela://drag-drop", text);
    // TRUE reports success; FALSE tells the source not to delete its data, as the drop was a copy.
    gtk_drag_finish(context, TRUE, FALSE, time);
    return;
  }
  window->awaiting_enter_paths_ = false;
  window->drag_entered_ = true;
  window->deliver_drag_event("parvela://drag-enter", text);
}

}  // namespace shell
