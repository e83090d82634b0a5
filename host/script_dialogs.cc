/*
 * Turns each script-dialog signal of the view into a modal GTK message box and returns without
 * waiting for the answer. A heap record ties the box to the WebKit dialog until the user responds.
 * The response handler stores the answer in the dialog and destroys the box; the destroy handler
 * then closes the dialog and releases the record. The answer must therefore be stored before the
 * box is destroyed.
 */
#include "script_dialogs.hh"

namespace quorvane {
namespace {

// Freed by on_destroy. It holds a reference on the dialog, while the entry belongs to the box.
struct Shown {
  WebKitScriptDialog* dialog;
  GtkEntry* entry;  // prompts only
};

void on_response(GtkDialog* box, int response, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  // Anything but OK counts as a refusal, including Escape or closing the box.
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(shown->dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(shown->dialog, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // Left unset, the page's prompt() gets null, as for a cancelled prompt in any browser.
      if (ok) webkit_script_dialog_prompt_set_text(shown->dialog, gtk_entry_get_text(shown->entry));
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  // This runs on_destroy, which deletes the record, so nothing may use it afterwards.
  gtk_widget_destroy(GTK_WIDGET(box));
}

// Also reached when the window goes first: the page is answered once either way.
void on_destroy(GtkWidget*, gpointer data) {
  auto* shown = static_cast<Shown*>(data);
  // Closing lets the waiting page script continue, and must precede the unref, which may free the
  // dialog.
  webkit_script_dialog_close(shown->dialog);
  webkit_script_dialog_unref(shown->dialog);
  delete shown;
}

GtkWidget* new_dialog(GtkWindow* window, GtkMessageType kind, const char* text) {
  // The text is passed through "%s", so a percent sign in the page's message is not read as a
  // format directive.
  GtkWidget* box =
      gtk_message_dialog_new(window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             kind, GTK_BUTTONS_NONE, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), gtk_window_get_title(window));
  return box;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* window = GTK_WINDOW(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* box;
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    box = new_leave_question(window);
  } else {
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    box = new_dialog(window, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                     webkit_script_dialog_get_message(dialog));
    if (question) gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  }

  // The extra reference keeps the dialog alive, and the page waiting, after this handler returns.
  auto* shown = new Shown{webkit_script_dialog_ref(dialog), nullptr};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry, FALSE, FALSE, 0);
    shown->entry = GTK_ENTRY(entry);
  }
  g_signal_connect(box, "response", G_CALLBACK(on_response), shown);
  g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), shown);
  gtk_widget_show_all(box);
  // TRUE tells WebKit that the dialog is handled, so its own is not shown.
  return TRUE;
}

}  // namespace

// In the app's words, not the page's: engines ignore a page's own text there.
GtkWidget* new_leave_question(GtkWindow* window) {
  GtkWidget* box = new_dialog(window, GTK_MESSAGE_QUESTION, "Leave without saving?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "Changes that are not saved will be lost.");
  gtk_dialog_add_button(GTK_DIALOG(box), "_Stay", GTK_RESPONSE_CANCEL);
  // Leave carries GTK_RESPONSE_OK because on_response confirms the unload for that value alone.
  gtk_dialog_add_button(GTK_DIALOG(box), "_Leave", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  return box;
}

void attach_script_dialogs(WebKitWebView* view, GtkWindow* window) {
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), window);
}

}  // namespace quorvane
