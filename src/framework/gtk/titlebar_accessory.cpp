// The title-bar accessory: a button at the right end of the window's top bar, the row that holds the
// menu bar. Without an accessory the menu bar fills the row alone, so the window looks as before.

#include <fmt/format.h>

#include "framework/gtk/backend_impl.h"

namespace quillmore::framework::gtk {

namespace {

constexpr const char* kOrangeClass = "quillmore-titlebar-accessory-orange";
// The warning orange of the accessory, with white text and symbol on it.
constexpr const char* kOrangeStyle =
    ".quillmore-titlebar-accessory-orange, .quillmore-titlebar-accessory-orange:hover,"
    " .quillmore-titlebar-accessory-orange:active {"
    " background-image: none; background-color: #ff9500; border-color: #d97f00; color: #ffffff;"
    " box-shadow: none; text-shadow: none; padding: 1px 8px; }"
    " .quillmore-titlebar-accessory-orange:hover { background-color: #ffa424; }"
    " .quillmore-titlebar-accessory-orange image, .quillmore-titlebar-accessory-orange label { color: #ffffff; }";

// Once per screen and process: the provider stays with the screen, like the theme's own.
void install_orange_style(GtkWidget* widget) {
  static GdkScreen* styled = nullptr;
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (!screen || screen == styled) return;
  GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  if (!gtk_css_provider_load_from_data(provider.get(), kOrangeStyle, -1, nullptr)) return;
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  styled = screen;
}

void on_clicked(GtkButton*, gpointer data) {
  window_ref_of(data)->backend->events().titlebar_accessory_clicked(window_ref_of(data)->id);
}

}  // namespace

base::Status GtkBackend::set_titlebar_accessory(WindowId id, const std::optional<TitlebarAccessorySpec>& accessory) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return base::error(fmt::format("no window {}", id));
  if (entry->accessory) {
    entry->accessory_clicked.disconnect();
    gtk_widget_destroy(entry->accessory);
    entry->accessory = nullptr;
  }
  if (!accessory) return {};

  GtkWidget* button = gtk_button_new_with_label(accessory->title.c_str());
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!accessory->icon.empty() && theme && gtk_icon_theme_has_icon(theme, accessory->icon.c_str())) {
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_icon_name(accessory->icon.c_str(), GTK_ICON_SIZE_MENU));
    gtk_button_set_image_position(GTK_BUTTON(button), GTK_POS_LEFT);
    gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
  }
  if (!accessory->tooltip.empty()) gtk_widget_set_tooltip_text(button, accessory->tooltip.c_str());
  if (accessory->orange) {
    install_orange_style(button);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), kOrangeClass);
  }
  // A click must not take the keyboard focus from the page.
  gtk_widget_set_can_focus(button, FALSE);
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(button, 4);
  gtk_widget_set_margin_end(button, 6);
  gtk_box_pack_end(GTK_BOX(entry->top_bar), button, FALSE, FALSE, 0);
  gulong handler = g_signal_connect_data(button, "clicked", G_CALLBACK(on_clicked), new WindowRef{this, id},
                                         drop_window_ref, GConnectFlags(0));
  entry->accessory_clicked = SignalConnection(button, handler);
  entry->accessory = button;
  gtk_widget_show_all(button);
  return {};
}

}  // namespace quillmore::framework::gtk
