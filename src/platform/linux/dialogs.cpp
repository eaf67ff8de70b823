// The dialog service on GTK: the native file chooser for open and save, message dialogs for
// ask, confirm and message. Every call arrives on the main thread and is answered when the
// user closes the dialog.
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <system_error>

#include "platform/linux/glib_handles.hpp"
#include "platform/services.hpp"

namespace kavrin::platform {

namespace {

// A missing key and a value of another type both give `fallback`; an empty string that is present
// is returned as it is.
std::string text_arg(const json& args, std::string_view key, std::string fallback = "") {
  const json* v = member(args, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : fallback;
}

// Only a JSON true counts: 1 or "true" reads as false, as does a missing key.
bool flag_arg(const json& args, std::string_view key) {
  const json* v = member(args, key);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

// The program's own window that has the focus, else the first one shown; never a dialog.
GtkWindow* parent_window() {
  // The list is ours to free but the windows in it are not, so only its cells are released below.
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* active = nullptr;
  GtkWindow* shown = nullptr;
  for (GList* l = windows; l != nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(w) != GTK_WINDOW_TOPLEVEL || GTK_IS_DIALOG(w) ||
        gtk_window_get_transient_for(w) != nullptr || !gtk_widget_get_visible(GTK_WIDGET(w)))
      continue;
    // The walk goes on after `shown` is set, since the focused window may come later in the list.
    if (active == nullptr && gtk_window_is_active(w)) active = w;
    if (shown == nullptr) shown = w;
  }
  g_list_free(windows);
  return active != nullptr ? active : shown;
}

// "exe" matches "Game.EXE" too: extensions are compared without regard to case.
std::string pattern_for(const std::string& extension) {
  // Handled before the loop, which would escape "*" and match only names ending in a literal ".*".
  if (extension == "*" || extension.empty()) return "*";
  std::string out = "*.";
  for (char c : extension) {
    // ASCII letters become a two-letter set and the rest stays literal, so "7z" gives "*.7[zZ]".
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      // These characters have a meaning in a glob; the backslash makes them match themselves.
      if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\') out += '\\';
      out += c;
      continue;
    }
    // ASCII cases differ only in bit 0x20: 'e' is 0x65 and 'E' is 0x45, so setting or clearing it
    // gives both forms from either.
    char lo = static_cast<char>(c | 0x20), up = static_cast<char>(c & ~0x20);
    out += '[';
    out += lo;
    out += up;
    out += ']';
  }
  return out;
}

// A filter's `executable` flag: this platform's programs carry no extension, only the run bit.
gboolean has_run_bit(const GtkFileFilterInfo* info, gpointer) {
  if (info->filename == nullptr) return FALSE;
  struct stat st {};
  // Folders carry the same bits to mean they may be entered, hence the regular-file test. A run
  // bit for owner, group or others is enough, and stat follows links to their target.
  return ::stat(info->filename, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// What the answer needs after open_chooser has returned; allocated there and freed by
// on_chooser_response.
struct ChooserCall {
  Reply reply;
  HostHandle* host;
  bool directory;
  bool multiple;
  bool save;
};

// The chooser's own reference, taken at its creation, goes with this answer.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Owned from the first line, so the cancel path frees it too. Call and chooser both end here, so
  // the handler must run once per chooser.
  std::unique_ptr<ChooserCall> call(static_cast<ChooserCall*>(data));
  GObjectPtr<GtkNativeDialog> chooser(dialog);
  // Cancelling or closing the chooser is a normal outcome: the page gets null, not an error.
  if (response != GTK_RESPONSE_ACCEPT) {
    call->reply.resolve(json(nullptr));
    return;
  }
  json picked = json::array();
  GTextListPtr names(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
  // Folders are registered before the reply resolves, so the page cannot learn a path ahead of its
  // access. The scope may still refuse one; its path is answered all the same.
  for (GSList* n = names.get(); n != nullptr; n = n->next) {
    std::string path = static_cast<char*>(n->data);
    // A folder the user chose may be read by the page from now on.
    if (call->directory && call->host != nullptr) call->host->allow_fs_path(path, true);
    picked.push_back(std::move(path));
  }
  // The shape follows the request, not the count: with `multiple`, one file still comes as an
  // array of one; otherwise the answer is a bare string. The empty case goes first because
  // `picked[0]` needs an element.
  if (picked.empty())
    call->reply.resolve(json(nullptr));
  else if (call->multiple && !call->save)
    call->reply.resolve(picked);
  else
    call->reply.resolve(picked[0]);
}

void open_chooser(std::string_view op, const json& args, const Reply& reply, HostHandle* host) {
  const json* found = member(args, "options");
  // Missing or malformed options act as an empty object, so each setting below takes its default.
  const json& options = found != nullptr && found->is_object() ? *found : json::object();
  const bool save = op == "save";
  // A save names one file, so `directory` and `multiple` are ignored for it.
  const bool directory = !save && flag_arg(options, "directory");
  const bool multiple = !save && flag_arg(options, "multiple");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_arg(options, "title");
  // Our own labels, so the chooser speaks Turkish whatever the system's language is.
  if (title.empty()) title = save ? "Kaydet" : directory ? "Klasör Seç" : "Dosya Aç";
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent_window(), action,
                                  save        ? "_Kaydet"
                                  : directory ? "_Seç"
                                              : "_Aç",
                                  "_İptal");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, multiple);
  // The answer is made of file-system paths, which a remote location may not have.
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);

  if (const json* filters = member(options, "filters"); filters != nullptr && filters->is_array()) {
    for (const auto& f : *filters) {
      // An entry without an extensions array is dropped, its `executable` flag included; an empty
      // array keeps it.
      const json* exts = member(f, "extensions");
      if (exts == nullptr || !exts->is_array()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_arg(f, "name", "").c_str());
      for (const auto& e : *exts)
        if (e.is_string())
          gtk_file_filter_add_pattern(filter, pattern_for(e.get<std::string>()).c_str());
      // A filter's rules are alternatives: a file shows when it matches a pattern or has the run
      // bit. The FILENAME flag asks GTK to fill in the field has_run_bit reads.
      if (flag_arg(f, "executable"))
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, has_run_bit, nullptr, nullptr);
      gtk_file_chooser_add_filter(fc, filter);  // takes the floating reference
    }
  }

  // The start folder: a folder as given, or the folder of a file; a path that does not exist
  // starts at its nearest existing folder (a save keeps the name).
  std::string start = text_arg(options, "defaultPath");
  if (!start.empty()) {
    // With an error code these checks do not throw; a path that cannot be examined counts as
    // absent.
    std::error_code ec;
    std::filesystem::path p(start);
    if (std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(fc, p.c_str());
    } else if (!save && std::filesystem::exists(p, ec)) {
      gtk_file_chooser_set_filename(fc, p.c_str());
    } else {
      // With only /home/a existing, "/home/a/x/y.txt" climbs from /home/a/x to /home/a. The root
      // is its own parent, which ends the climb; a bare "y.txt" has an empty parent, so no folder
      // is set. A save over an existing file comes this way too.
      std::filesystem::path folder = p.parent_path();
      while (!folder.empty() && !std::filesystem::is_directory(folder, ec) &&
             folder != folder.parent_path())
        folder = folder.parent_path();
      if (!folder.empty() && std::filesystem::is_directory(folder, ec))
        gtk_file_chooser_set_current_folder(fc, folder.c_str());
      // A path ending in a slash has no file name, so none is suggested.
      if (save && p.has_filename()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
    }
  }

  // The handler takes over this allocation. It holds its own copy of the reply, since showing the
  // chooser returns at once and the answer comes later from the event loop.
  auto* call = new ChooserCall{reply, host, directory, multiple, save};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

struct MessageCall {
  Reply reply;
  std::string op;
};

// Closing the dialog by its window button sends neither YES nor OK, so `ask` and `confirm` answer
// false; `message` answers null however it was closed.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageCall> call(static_cast<MessageCall*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (call->op == "message")
    call->reply.resolve(json(nullptr));
  else
    call->reply.resolve(json(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK));
}

void show_message(std::string_view op, const json& args, const Reply& reply) {
  std::string message = text_arg(args, "message");
  std::string title = text_arg(args, "title");
  std::string kind = text_arg(args, "kind", "info");
  // An explicit warning or error kind wins over the operation; any other kind gives a question
  // icon, or an info icon for `message`.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                        : op == "message" ? GTK_MESSAGE_INFO
                                          : GTK_MESSAGE_QUESTION;
  GtkWindow* parent = parent_window();
  // The text goes in through "%s" because GTK reads this argument as a printf format, and a
  // message such as "100% done" would be misread.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", message.c_str());
  // Turkish buttons whatever the system's language (GTK's own follow it).
  if (op == "ask")
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Hayır", GTK_RESPONSE_NO, "_Evet", GTK_RESPONSE_YES,
                           nullptr);
  else if (op == "confirm")
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_İptal", GTK_RESPONSE_CANCEL, "_Tamam",
                           GTK_RESPONSE_OK, nullptr);
  else
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Tamam", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "kavrin" : title.c_str());
  // `op` is a view into the caller's text, so the call keeps a string of its own until the
  // response.
  auto* call = new MessageCall{reply, std::string(op)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), call);
  gtk_widget_show_all(dialog);
}

}  // namespace

// True means the operation was recognised and its dialog put up, not that it was answered; for an
// unknown operation the reply is left untouched.
PlatformService dialog_service() {
  return host_service(
      "dialog", [](HostHandle* host, std::string_view op, const json& args, const Reply& reply) {
        if (op == "open" || op == "save") {
          open_chooser(op, args, reply, host);
          return true;
        }
        if (op == "ask" || op == "confirm" || op == "message") {
          show_message(op, args, reply);
          return true;
        }
        return false;
      });
}

}  // namespace kavrin::platform
