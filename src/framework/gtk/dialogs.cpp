// Message dialogs: a GtkMessageDialog that never blocks the loop; its answer goes to the
// framework, which moves it off the main thread.

#include "framework/gtk/backend_impl.h"

namespace quillmore::framework::gtk {

namespace {

struct Pending {
  DialogAnswer on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  DialogAnswer answer = std::move(pending->on_answer);
  pending->on_answer = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Closing the dialog's window, Escape and Cancel all count as "not OK".
  if (answer) answer(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
}

void drop_pending(gpointer data, GClosure*) {
  auto* pending = static_cast<Pending*>(data);
  // Destroyed without an answer (the program is ending): whoever waits must not wait forever.
  if (pending->on_answer) pending->on_answer(false);
  delete pending;
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
    case MessageKind::info: break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

base::Status GtkBackend::show_message_dialog(DialogId, const MessageDialogSpec& spec, DialogAnswer on_answer) {
  GtkWindow* parent = nullptr;
  if (WindowEntry* entry = acting_window(0); entry && gtk_widget_get_visible(entry->window)) {
    parent = GTK_WINDOW(entry->window);
  }
  GtkButtonsType buttons = GTK_BUTTONS_NONE;
  switch (spec.buttons.kind) {
    case MessageButtons::Kind::ok: buttons = GTK_BUTTONS_OK; break;
    case MessageButtons::Kind::ok_cancel: buttons = GTK_BUTTONS_OK_CANCEL; break;
    case MessageButtons::Kind::yes_no: buttons = GTK_BUTTONS_YES_NO; break;
    default: break;
  }
  // Like an alert: the title in bold, the message below it.
  bool titled = !spec.title.empty();
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(spec.kind), buttons,
                                             "%s", titled ? spec.title.c_str() : spec.message.c_str());
  if (titled && !spec.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.message.c_str());
  }
  if (spec.buttons.kind == MessageButtons::Kind::ok_cancel_custom) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  }
  if (spec.buttons.kind == MessageButtons::Kind::ok_custom || spec.buttons.kind == MessageButtons::Kind::ok_cancel_custom) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), spec.buttons.ok_label.c_str(), GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  if (!parent) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(on_answer)}, drop_pending,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return {};
}

}  // namespace quillmore::framework::gtk
