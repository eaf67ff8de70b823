// The page's script dialogs (alert, confirm, prompt, the leave-page question) as GTK dialogs.
#include "platform/linux/gtk_host.hpp"

namespace kavrin::platform {

namespace {

using ScriptDialogPtr = Handle<WebKitScriptDialog, webkit_script_dialog_unref>;

// alert, confirm, prompt and the leave-page question in the program's own words: titled
// with its name, Turkish buttons, whatever the system's language.
struct ScriptDialogCall {
  // A reference of our own: it keeps the dialog alive after the signal handler has returned, until
  // the user answers.
  ScriptDialogPtr dialog;
  // Null except for a prompt. The message box owns the widget, so it may be read only before the
  // box is destroyed.
  GtkWidget* entry;
};

}  // namespace

// Shows the box and returns at once; the answer is given later, in the response handler. The main
// view and the pop-ups share this handler.
gboolean LinuxHost::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                     gpointer self) {
  auto* host = static_cast<LinuxHost*>(self);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // A pop-up's dialog belongs to the pop-up's own window. For a view that is in no window GTK
  // returns the view itself, hence the check and the fallback to the main window.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : host->gtk_window_;
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  const char* message = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM
                            ? "Bu sayfadan ayrılmak istiyor musunuz? Yaptığınız değişiklikler "
                              "kaydedilmemiş olabilir."
                            : webkit_script_dialog_get_message(dialog);
  // The page's text goes in as an argument of "%s", so a percent sign in it is not read as a
  // format.
  GtkWidget* box = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
      message ? message : "");
  gtk_window_set_title(GTK_WINDOW(box), "kavrin");
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_Hayır", GTK_RESPONSE_NO, "_Evet", GTK_RESPONSE_YES,
                           nullptr);
  else if (question)
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_İptal", GTK_RESPONSE_CANCEL, "_Tamam",
                           GTK_RESPONSE_OK, nullptr);
  else
    gtk_dialog_add_button(GTK_DIALOG(box), "_Tamam", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    const char* value = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(entry), value ? value : "");
    // Enter in the field then gives the default response set above, the same as pressing the OK
    // button.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), entry, FALSE, FALSE, 6);
  }
  // Answered when the user closes it; the page waits meanwhile.
  auto* call = new ScriptDialogCall{ScriptDialogPtr(webkit_script_dialog_ref(dialog)), entry};
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* box, gint response, gpointer data) {
                     std::unique_ptr<ScriptDialogCall> call(static_cast<ScriptDialogCall*>(data));
                     // Anything else counts as no, including Escape or closing the box, which
                     // arrive as GTK_RESPONSE_DELETE_EVENT.
                     const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     WebKitScriptDialog* dialog = call->dialog.get();
                     switch (webkit_script_dialog_get_dialog_type(dialog)) {
                       case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                       case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
                         webkit_script_dialog_confirm_set_confirmed(dialog, yes);
                         break;
                       case WEBKIT_SCRIPT_DIALOG_PROMPT:
                         // Without a text the prompt answers null, as cancelling does.
                         if (yes && call->entry != nullptr)
                           webkit_script_dialog_prompt_set_text(
                               dialog, gtk_entry_get_text(GTK_ENTRY(call->entry)));
                         break;
                       // An alert has no answer to record; it only needs the close below.
                       default:
                         break;
                     }
                     // Lets the page go on, so the answer must be set before it.
                     webkit_script_dialog_close(dialog);
                     // Comes last, since the prompt's text is read from a widget inside the box.
                     gtk_widget_destroy(GTK_WIDGET(box));
                   }),
                   call);
  gtk_widget_show_all(box);
  // Tells WebKit the dialog is handled, so it does not show its own.
  return TRUE;
}

}  // namespace kavrin::platform
