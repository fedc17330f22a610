// The shell operations a page may ask for (window control, open dialog, clipboard, URL opener),
// each checked against the permission set of the page's window first.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/page_message.h"
#include "shell/shell.h"

namespace shell {
namespace {

using Reply = std::function<void(std::string envelope)>;

// Invalid UTF-8 is replaced rather than thrown on, so a file name or clipboard text in another
// encoding still gets an answer.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void reply_null(const Reply& reply) { reply(ok_envelope("null")); }

// A value of another type counts as missing: "multiple": 1 gives the fallback, not true.
bool read_bool(const nlohmann::json& args, const char* key, bool fallback) {
  auto found = args.find(key);
  return found != args.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Points into args without copying, so the result is valid only while args lives unchanged. Null
// means missing or not a string; an empty string is returned as a text.
const std::string* read_text(const nlohmann::json& args, const char* key) {
  auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// The native open dialog: one folder, or one or several files. Answers null when cancelled,
// else a path, or a list of paths when several files may be picked.
void open_dialog(Window& window, const nlohmann::json& args, Reply reply) {
  const bool directory = read_bool(args, "directory", false);
  // A folder request overrides "multiple", so its answer is one path and not a list.
  const bool multiple = !directory && read_bool(args, "multiple", false);
  // The reference returned here belongs to this code and keeps the dialog alive after the function
  // returns; the response handler gives it up.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      directory ? "Choose a folder" : "Choose files", window.gtk_window(),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr,
      nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple);
  // Restricts the choice to local files, as the answer is made of file system paths.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  struct Pending {
    Reply reply;
    bool multiple;
  };
  // The dialog answers later from the main loop, so what the handler needs lives on the heap. The
  // connection owns Pending, and its destroy notify deletes it when the handler is disconnected or
  // the dialog goes away.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, int response, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        // Stays null for any response but accept, which is how the page learns of a cancelled
        // dialog.
        nlohmann::json value = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          std::vector<std::string> paths;
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
          for (GSList* file = files; file != nullptr; file = file->next) {
            paths.emplace_back(static_cast<char*>(file->data));
          }
          // Both the list and its strings belong to the caller; the paths were copied above.
          g_slist_free_full(files, g_free);
          if (!paths.empty())
            value = pending->multiple ? nlohmann::json(paths) : nlohmann::json(paths.front());
        }
        // This runs inside a GLib callback, and an exception must not unwind through C code.
        try {
          pending->reply(ok_envelope(dump(value)));
        } catch (...) {
        }
        // Gives up the reference from creation. Pending can be deleted along with the dialog, so
        // it must not be used after this.
        g_object_unref(native);
      }),
      new Pending{std::move(reply), multiple},
      [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void read_clipboard(Reply reply) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The text arrives through a callback, so the reply is moved to the heap to outlive this
  // function.
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const char* text, gpointer data) {
        // Takes the reply back from the raw pointer, so it is freed even when calling it throws.
        std::unique_ptr<Reply> pending(static_cast<Reply*>(data));
        try {
          (*pending)(
              ok_envelope(text != nullptr ? dump(nlohmann::json(std::string(text))) : "null"));
        } catch (...) {
        }
      },
      new Reply(std::move(reply)));
}

// Only plain web addresses go to the desktop's default handler, started directly (never
// through a shell) and not waited for.
tl::expected<void, std::string> open_url(const std::string& url) {
  // GLib wants the error pointer null before each call that may set it; both calls below share
  // this one.
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
  if (parsed == nullptr) {
    g_clear_error(&error);
    return tl::make_unexpected("The address is not a valid URL.");
  }
  // GLib gives the scheme in lowercase, so "HTTPS" passes the comparison too. The scheme is
  // copied, but host points into parsed, so web must be worked out before the unref.
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool web = (scheme == "http" || scheme == "https") && host != nullptr && host[0] != '\0';
  g_uri_unref(parsed);
  if (!web) return tl::make_unexpected("Only http and https addresses can be opened.");
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  // Success means only that the process was started. A missing xdg-open is reported here; a
  // failure after the start is not.
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &error)) {
    std::string reason = error != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
    return tl::make_unexpected("The address could not be opened: " + reason);
  }
  return {};
}

}  // namespace

// Checks the window's permissions, then picks the operation by name. Branches that fail or answer
// later return on their own; the others fall through to the null reply at the end, so a new branch
// must do one or the other to avoid answering twice.
void Shell::run_shell_operation(Window& window, std::string_view op, const nlohmann::json& args,
                                Reply reply) {
  // The window's own label is the page's metadata, not an operation on anything.
  if (op == "window.label") {
    reply(ok_envelope(dump(nlohmann::json(window.label()))));
    return;
  }
  // A window without a permission set is refused here. The check comes before the name is matched,
  // so an unknown operation is reported as not allowed unless the set allows it.
  const auto* allowed = config_.permissions_for(window.label());
  if (allowed == nullptr || !allowed->allows(op)) {
    reply(error_text_envelope("The operation " + std::string(op) +
                              " is not allowed in the window " + window.label() + "."));
    return;
  }
  GtkWindow* gtk = window.gtk_window();
  if (op == "window.minimize") {
    gtk_window_iconify(gtk);
  } else if (op == "window.toggleMaximize") {
    if (gtk_window_is_maximized(gtk)) {
      gtk_window_unmaximize(gtk);
    } else {
      gtk_window_maximize(gtk);
    }
  } else if (op == "window.startDragging") {
    if (!window.start_dragging()) {
      reply(error_text_envelope("There is no pointer press to start dragging from."));
      return;
    }
  } else if (op == "window.close") {
    gtk_window_close(gtk);  // a close request, which hides the window
  } else if (op == "window.hide") {
    window.hide();
  } else if (op == "dialog.open") {
    // The reply is moved away and must not be called here again, hence the return.
    open_dialog(window, args, std::move(reply));
    return;
  } else if (op == "clipboard.readText") {
    read_clipboard(std::move(reply));
    return;
  } else if (op == "clipboard.writeText") {
    const std::string* text = read_text(args, "text");
    if (text == nullptr) {
      reply(error_text_envelope("clipboard.writeText needs a text."));
      return;
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // GTK copies the text, so it need not outlive args. An empty text is accepted and written.
    gtk_clipboard_set_text(clipboard, text->data(), static_cast<int>(text->size()));
  } else if (op == "opener.openUrl") {
    const std::string* url = read_text(args, "url");
    // A missing url takes the same error path as an address that open_url refuses.
    auto opened = url != nullptr ? open_url(*url)
                                 : tl::expected<void, std::string>(tl::unexpect,
                                                                   "opener.openUrl needs a url.");
    if (!opened) {
      reply(error_text_envelope(opened.error()));
      return;
    }
  } else {
    reply(error_text_envelope("The shell has no operation " + std::string(op) + "."));
    return;
  }
  reply_null(reply);
}

}  // namespace shell
