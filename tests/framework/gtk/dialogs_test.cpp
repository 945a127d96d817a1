// The gtk backend's message dialogs on the real desktop.

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {
namespace {

// Each case shows a dialog, checks its title, texts and button labels, answers it with a response,
// and checks that the callback fires only then and that the dialog is gone.
TEST_F(GtkBackendTest, AMessageDialogAnswersWithoutBlockingTheLoop) {
  struct Case {
    MessageButtons buttons;
    int response;
    std::vector<std::string> button_labels;
    bool answer;
  };
  // Stock buttons carry a mnemonic underscore and custom ones do not; the cancel-like button is
  // listed before the affirmative one, and a response of closing the window (DELETE_EVENT) counts
  // as a false answer.
  const Case cases[] = {
      {MessageButtons::ok_custom("Got it"), GTK_RESPONSE_OK, {"Got it"}, true},
      {MessageButtons::ok_cancel_custom("Install", "Later"), GTK_RESPONSE_CANCEL, {"Later", "Install"}, false},
      {MessageButtons::yes_no(), GTK_RESPONSE_YES, {"_No", "_Yes"}, true},
      {MessageButtons::ok_cancel(), GTK_RESPONSE_DELETE_EVENT, {"_Cancel", "_OK"}, false},
  };
  for (const auto& c : cases) {
    std::optional<bool> answer;
    MessageDialogSpec spec{MessageKind::info, "Quillmore keeps running", "It stays in the panel.", c.buttons};
    // The callback writes into the local answer by reference; the call returns with the dialog
    // still open, which the check on answer below relies on.
    ASSERT_TRUE(backend->show_message_dialog(next_id++, spec, [&](bool ok) { answer = ok; }));
    auto dialogs = toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_EQ(dialogs.size(), 1u);
    GtkWindow* dialog = dialogs[0];
    EXPECT_STREQ(gtk_window_get_title(dialog), "Quillmore keeps running");
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    // g_object_get hands back newly allocated copies of string properties, hence the g_free calls
    // after comparing.
    g_object_get(dialog, "text", &text, "secondary-text", &secondary, nullptr);
    EXPECT_STREQ(text, "Quillmore keeps running");
    EXPECT_STREQ(secondary, "It stays in the panel.");
    g_free(text);
    g_free(secondary);
    std::vector<std::string> labels;
    // A message dialog keeps its buttons in the action area, which GTK 3 still offers to read.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* action_area = gtk_dialog_get_action_area(GTK_DIALOG(dialog));
    G_GNUC_END_IGNORE_DEPRECATIONS
    for (GtkWidget* button : children_of(action_area)) {
      labels.push_back(gtk_button_get_label(GTK_BUTTON(button)));
    }
    EXPECT_EQ(labels, c.button_labels);
    // No answer yet: showing the dialog did not wait for the user.
    EXPECT_FALSE(answer.has_value());
    // The response signal runs before gtk_dialog_response returns, so the answer is already set on
    // the next line.
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    EXPECT_EQ(answer, c.answer);
    // The answered dialog is destroyed, so the next case again finds exactly one.
    EXPECT_TRUE(toplevels_of_type(GTK_TYPE_MESSAGE_DIALOG).empty());
  }
}

}  // namespace
}  // namespace quillmore::framework::gtk
