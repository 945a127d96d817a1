// The gtk backend's menus on the real desktop: the application menu as a menu bar with shortcuts,
// and items moved in and out of menus shown in several places.

#include "framework/gtk/backend_fixture.h"

namespace quillmore::framework::gtk {
namespace {

// Builds a View submenu with shortcut items, a check item, a macOS-only item and standard items,
// sets it as the application menu, then checks the window's menu bar, its shortcuts, what gets
// reported, and live changes to items.
TEST_F(GtkBackendTest, TheApplicationMenuIsAMenuBarWithWorkingShortcuts) {
  MenuItemId reload = item(plain("Reload", "CmdOrCtrl+R"));
  MenuItemId home = item(plain("Home", "CmdOrCtrl+Shift+H"));
  MenuItemSpec check = plain("Start at Login");
  check.kind = MenuItemKind::check;
  MenuItemId autostart = item(check);
  MenuItemId services = item(standard(PredefinedKind::services));
  MenuItemId close = item(standard(PredefinedKind::close_window));
  MenuItemId quit = item(standard(PredefinedKind::quit));
  // Separators go around the check item and around Services, so that leaving out Services must not
  // leave two lines next to each other.
  MenuId view_menu = menu({reload, home, item(standard(PredefinedKind::select_all)),
                           item(standard(PredefinedKind::separator)), autostart,
                           item(standard(PredefinedKind::separator)), services,
                           item(standard(PredefinedKind::separator)), close, quit});
  MenuItemSpec submenu;
  submenu.kind = MenuItemKind::submenu;
  submenu.text = "View";
  submenu.submenu = view_menu;
  MenuId root = menu({item(submenu)});
  WindowId id = open();
  recorder->app_menu_id = root;
  ASSERT_TRUE(backend->set_app_menu(root));

  GtkWindow* window = backend->native_window(id);
  GtkWidget* bar = menubar_of(window);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(labels_of(bar), std::vector<std::string>{"View"});
  // In labels_of a separator reads as "—", and the quit item's label ends with the application's
  // name.
  GtkWidget* view = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry_labelled(bar, "View")));
  // Services has no counterpart here, and leaving it out leaves one line, not two.
  EXPECT_EQ(labels_of(view), (std::vector<std::string>{"Reload", "Home", "Select All", "—", "Start at Login", "—",
                                                       "Close Window", "Quit " + std::string(g_get_application_name())}));

  // Shortcuts: "CmdOrCtrl" is Control.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_r, GDK_CONTROL_MASK));
  // Shift+H is matched as the lowercase keysym h together with the Shift mask.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_h, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  // Close Window and Quit were given no shortcut text above, yet answer to Control+W and
  // Control+Q.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_q, GDK_CONTROL_MASK));
  // Standard items are reported with the window whose menu bar holds them, for the framework to
  // carry out; the edit items are the web view's own and reported to no one.
  EXPECT_EQ(recorder->menu_events, (std::vector<Recorder::MenuEvent>{{reload, std::nullopt, id},
                                                                     {home, std::nullopt, id},
                                                                     {close, std::nullopt, id},
                                                                     {quit, std::nullopt, id}}));
  // Close and quit arrive only as menu events for the framework to act on; the backend makes no
  // close or exit request of its own.
  EXPECT_TRUE(recorder->close_requests.empty());
  EXPECT_EQ(recorder->exit_requests, 0);
  // Control+A (Select All) is taken by the window, but the event count stays at the four above.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_a, GDK_CONTROL_MASK));
  EXPECT_EQ(recorder->menu_events.size(), 4u);

  // A click on a check item reports its new state; the program setting it reports nothing.
  gtk_menu_item_activate(GTK_MENU_ITEM(entry_labelled(view, "Start at Login")));
  EXPECT_EQ(recorder->menu_events.back(), (Recorder::MenuEvent{autostart, true, id}));
  std::size_t events = recorder->menu_events.size();
  EXPECT_TRUE(backend->menu_item_set_checked(autostart, false));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(entry_labelled(view, "Start at Login"))));
  // Unchecking it from the program changes the widget but adds no event.
  EXPECT_EQ(recorder->menu_events.size(), events);

  EXPECT_TRUE(backend->menu_item_set_text(reload, "Reload Page"));
  EXPECT_TRUE(backend->menu_item_set_enabled(home, false));
  EXPECT_NE(entry_labelled(view, "Reload Page"), nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(entry_labelled(view, "Home")));
  // A disabled item's shortcut no longer activates.
  EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_h,
                                         GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
}

// Two windows each hold their own menu bar built from the same root, so a change to the shared
// submenu must reach both.
TEST_F(GtkBackendTest, ItemsMovedInAndOutOfAMenuShowEverywhereItIs) {
  MenuItemId open_main = item(plain("Open Quillmore"));
  MenuItemId warning = item(plain("Notifications are off: Turn On…"));
  MenuId tray_menu = menu({open_main});
  MenuId root = menu({[&] {
    MenuItemSpec submenu;
    submenu.kind = MenuItemKind::submenu;
    submenu.text = "Window";
    submenu.submenu = tray_menu;
    return item(submenu);
  }()});
  WindowSpec a, b;
  a.label = "a";
  b.label = "b";
  WindowId first = open(a), second = open(b);
  recorder->app_menu_id = root;
  ASSERT_TRUE(backend->set_app_menu(root));
  // The recorder's copy of the tray menu is changed to match the insertion at index 0 before the
  // backend is told.
  recorder->menus[tray_menu].insert(recorder->menus[tray_menu].begin(), warning);
  ASSERT_TRUE(backend->menu_insert(tray_menu, warning, 0));
  // Both windows are checked because each has its own copy of the submenu.
  for (WindowId id : {first, second}) {
    GtkWidget* bar = menubar_of(backend->native_window(id));
    GtkWidget* shown = gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry_labelled(bar, "Window")));
    EXPECT_EQ(labels_of(shown), (std::vector<std::string>{"Notifications are off: Turn On…", "Open Quillmore"}));
  }
  // The removal is checked on the second window only.
  recorder->menus[tray_menu] = {open_main};
  ASSERT_TRUE(backend->menu_remove(tray_menu, warning));
  GtkWidget* bar = menubar_of(backend->native_window(second));
  EXPECT_EQ(labels_of(gtk_menu_item_get_submenu(GTK_MENU_ITEM(entry_labelled(bar, "Window")))),
            std::vector<std::string>{"Open Quillmore"});
}

}  // namespace
}  // namespace quillmore::framework::gtk
