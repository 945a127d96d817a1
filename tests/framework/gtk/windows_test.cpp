// The gtk backend's windows on the real desktop: windows with WebKitGTK web views on the embedded
// assets, hiding and showing them, and the title-bar accessory.

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {
namespace {

// --- windows and pages ---------------------------------------------------------------------------

TEST_F(GtkBackendTest, AWindowShowsTheEmbeddedStartPageAtItsSize) {
  WindowSpec spec;
  spec.title = "Quillmore";
  spec.inner_size = Size{1280, 820};
  spec.min_inner_size = Size{1024, 680};
  WindowId id = open(spec);
  GtkWindow* window = backend->native_window(id);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(gtk_window_get_title(window), "Quillmore");
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(1280, 820));
  EXPECT_EQ(backend->window_is_visible(id).value(), true);
  EXPECT_EQ(backend->window_url(id).value().href(), kStartUrl);
  EXPECT_EQ(recorder->loads.front(), std::make_pair(std::string(kStartUrl), PageLoadEvent::started));

  EXPECT_TRUE(backend->set_window_title(id, "Other"));
  EXPECT_STREQ(gtk_window_get_title(window), "Other");
  EXPECT_TRUE(backend->hide_window(id));
  EXPECT_FALSE(backend->window_is_visible(id).value());
  EXPECT_FALSE(backend->show_window(999999));
}

TEST_F(GtkBackendTest, TheEmbeddedStartPagePaintsWithoutCompositingAndThePageAfterItWithTheViewsOwnPolicy) {
  WindowId id = open();
  auto* view = WEBKIT_WEB_VIEW(descendant_of_type(GTK_WIDGET(backend->native_window(id)), WEBKIT_TYPE_WEB_VIEW));
  ASSERT_NE(view, nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  recorder->assets["/later.html"] = {"<!doctype html><title>later</title>", "text/html"};
  const std::string later = "quillmore-app://localhost/later.html";
  EXPECT_TRUE(backend->eval(id, "location.href = '" + later + "'"));
  ASSERT_TRUE(spin_until([&] { return recorder->finished(later); }));
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_TRUE(backend->eval(id, "location.href = 'about:blank'"));
  ASSERT_TRUE(spin_until([&] { return recorder->finished("about:blank"); }));
  GObjectPtr<WebKitSettings> fresh(webkit_settings_new());
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
            webkit_settings_get_hardware_acceleration_policy(fresh.get()));
}

TEST_F(GtkBackendTest, AHiddenWindowLoadsItsPageUnseen) {
  WindowSpec spec;
  spec.visible = false;
  WindowId id = open(spec);
  EXPECT_FALSE(backend->window_is_visible(id).value());
}

TEST_F(GtkBackendTest, TheWindowCloseButtonOnlyAsks) {
  WindowId id = open();
  gtk_window_close(backend->native_window(id));
  ASSERT_TRUE(spin_until([&] { return !recorder->close_requests.empty(); }));
  EXPECT_EQ(recorder->close_requests, std::vector<WindowId>{id});
  EXPECT_NE(backend->native_window(id), nullptr);  // the framework decides whether it goes

  EXPECT_TRUE(backend->destroy_window(id));
  opened.clear();
  EXPECT_EQ(backend->native_window(id), nullptr);
  EXPECT_TRUE(recorder->destroyed.empty());  // a window the framework closed is no news to it
}

TEST_F(GtkBackendTest, HidingTheApplicationHidesWhatWasShownAndShowingBringsOnlyThatBack) {
  WindowSpec first, second, third;
  first.label = "a";
  second.label = "b";
  third.label = "c";
  third.visible = false;
  WindowId a = open(first), b = open(second), c = open(third);
  EXPECT_TRUE(backend->hide_app());
  EXPECT_FALSE(backend->window_is_visible(a).value() || backend->window_is_visible(b).value());
  EXPECT_TRUE(backend->show_app());
  EXPECT_TRUE(backend->window_is_visible(a).value() && backend->window_is_visible(b).value());
  EXPECT_FALSE(backend->window_is_visible(c).value());
}

TEST_F(GtkBackendTest, AnUnknownAssetIsNotServed) {
  recorder->assets["/index.html"] = {
      "<!doctype html><script>fetch('/missing.js').then(function (r) { return 'status ' + r.status; },"
      " function () { return 'failed'; }).then(function (t) { window.__QUILLMORE__.invoke('result', t); });"
      "</script>",
      "text/html"};
  open();
  ASSERT_TRUE(spin_until([&] { return recorder->invoked("result"); }));
  EXPECT_EQ(recorder->invoked("result")->args, "failed");
}

// --- the title-bar accessory --------------------------------------------------------------------

TEST_F(GtkBackendTest, TheTitlebarAccessoryIsAnOrangeButtonAtTheRightEndOfTheMenuBarsRow) {
  MenuItemSpec submenu;
  submenu.kind = MenuItemKind::submenu;
  submenu.text = "View";
  submenu.submenu = menu({item(plain("Reload"))});
  MenuId root = menu({item(submenu)});
  WindowId id = open();
  recorder->app_menu_id = root;
  ASSERT_TRUE(backend->set_app_menu(root));
  GtkWindow* window = backend->native_window(id);
  gtk_widget_show(GTK_WIDGET(window));
  GtkWidget* bar = menubar_of(window);
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(bar) > 100; }));
  EXPECT_EQ(descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON), nullptr);

  const std::string tooltip = "Click to turn notifications on.";
  ASSERT_TRUE(backend->set_titlebar_accessory(
      id, TitlebarAccessorySpec{"Notifications are off", "notifications-disabled-symbolic", tooltip, true}));
  auto* button = descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON);
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Notifications are off");
  char* shown_tooltip = gtk_widget_get_tooltip_text(button);
  EXPECT_EQ(std::string(shown_tooltip ? shown_tooltip : ""), tooltip);
  g_free(shown_tooltip);
  GtkWidget* image = gtk_button_get_image(GTK_BUTTON(button));
  ASSERT_NE(image, nullptr);
  const char* icon = nullptr;
  gtk_image_get_icon_name(GTK_IMAGE(image), &icon, nullptr);
  EXPECT_STREQ(icon, "notifications-disabled-symbolic");
  GdkRGBA background{};
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(button) > 1; }));
  // On the menu bar's row, to its right, at the window's right end.
  GtkAllocation bar_at{}, button_at{};
  gtk_widget_get_allocation(bar, &bar_at);
  gtk_widget_get_allocation(button, &button_at);
  int bar_x = 0, bar_y = 0, button_x = 0, button_y = 0;
  gtk_widget_translate_coordinates(bar, GTK_WIDGET(window), 0, 0, &bar_x, &bar_y);
  gtk_widget_translate_coordinates(button, GTK_WIDGET(window), 0, 0, &button_x, &button_y);
  EXPECT_GE(button_x, bar_x + bar_at.width);
  EXPECT_GT(button_x + button_at.width, gtk_widget_get_allocated_width(GTK_WIDGET(window)) - 20);
  EXPECT_LT(button_y, bar_y + bar_at.height);
  const int beside_button = bar_at.width;
  // The orange of the warning.
  GtkStyleContext* style = gtk_widget_get_style_context(button);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_background_color(style, gtk_style_context_get_state(style), &background);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_GT(background.red, 0.9);
  EXPECT_GT(background.green, 0.5);
  EXPECT_LT(background.blue, 0.1);

  gtk_button_clicked(GTK_BUTTON(button));
  EXPECT_EQ(recorder->accessory_clicks, std::vector<WindowId>{id});

  // Replaced, then removed: the menu bar has its whole row again.
  ASSERT_TRUE(backend->set_titlebar_accessory(id, TitlebarAccessorySpec{"Notification banners are off", "", "", true}));
  button = descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON);
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Notification banners are off");
  EXPECT_EQ(gtk_button_get_image(GTK_BUTTON(button)), nullptr);
  ASSERT_TRUE(backend->set_titlebar_accessory(id, std::nullopt));
  EXPECT_EQ(descendant_of_type(gtk_bin_get_child(GTK_BIN(window)), GTK_TYPE_BUTTON), nullptr);
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_allocated_width(bar) > beside_button; }));
  EXPECT_EQ(recorder->accessory_clicks.size(), 1u);
  EXPECT_FALSE(backend->set_titlebar_accessory(999, std::nullopt));
}

}  // namespace
}  // namespace quillmore::framework::gtk
