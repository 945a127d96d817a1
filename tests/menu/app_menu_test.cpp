// The application menu as setup installs it, and the one handler of both menus' items.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "autostart/autostart_item.h"
#include "menu/app_menu.h"
#include "permission/permission.h"
#include "platform/macos/open_command.h"
#include "support/dashboard_fixture.h"
#include "window/zoom.h"

namespace quillmore::testing {
namespace {

using framework::MenuItemKind;
using framework::PredefinedKind;

// One line of a submenu: a standard item of `standard`, or an item of the shell with its id.
struct Row {
  // Set only for a standard item; a row with it is checked for kind `predefined` and which
  // standard item it is, and its id, label, shortcut and kind are never compared.
  std::optional<PredefinedKind> standard;
  std::string id;
  std::string label;
  std::string shortcut;
  // Plain unless changed; in the menu bar's expected rows only the `autostart` row is set to
  // `check`.
  MenuItemKind kind = MenuItemKind::plain;
};
// Leaves id, label and shortcut empty and kind plain, since the loop below skips those fields for
// standard rows.
Row standard(PredefinedKind kind) { return {kind, "", "", ""}; }
// The shortcut defaults to empty, which matches an item with no accelerator in the comparison
// below, as with `go_support`.
Row item(std::string id, std::string label, std::string shortcut = "") {
  return {std::nullopt, std::move(id), std::move(label), std::move(shortcut)};
}

// Adds helpers that read the headless driver's records of menus and the shell's kept autostart
// items, and turns off the recording of opened addresses that one test switches on.
class AppMenu : public DashboardTest {
 protected:
  void TearDown() override {
    // Switched off before the base teardown, so a test that turned recording on leaves it off for
    // the next.
    platform::macos::record_opened_addresses_for_tests(false);
    DashboardTest::TearDown();
  }

  // The entry that turning autostart on writes under the fixture's `root_`; turning it off removes
  // it.
  fs::path autostart_entry() const {
    return root_ / "config" / "autostart" / "com.vantorelle.quillmore.desktop.desktop";
  }

  // Resolves each item id of `menu` to its record, in menu order; an unknown menu gives an empty
  // list, and every id the menu lists is dereferenced as if it resolves.
  std::vector<framework::headless::MenuItemRecord> items_of(framework::MenuId menu) const {
    std::vector<framework::headless::MenuItemRecord> items;
    const auto record = driver_->menu(menu);
    if (!record) return items;
    for (auto id : record->items) items.push_back(*driver_->menu_item(id));
    return items;
  }

  // Whether every `autostart` item the shell keeps, the menu bar's among them, shows `on`.
  bool all_marks(bool on) const {
    const auto items = state()->autostart_items.get();
    // An empty list counts as false, so `all_marks(false)` cannot pass just because no item is
    // kept.
    if (items.empty()) return false;
    for (const auto& item : items) {
      // Any single item that differs ends the check at once.
      if (item.is_checked().value() != on) return false;
    }
    return true;
  }
};

// Checks the bar's submenus in order and, for each, every item's kind, id, label, enabled flag and
// shortcut.
TEST_F(AppMenu, TheMenuBarHoldsFiveSubmenusWithTheirItemsAndShortcuts) {
  launch();
  using P = PredefinedKind;
  const Row separator = standard(P::separator);
  Row autostart = item("autostart", "Start at Login");
  // The one checkable row: the shell's item is expected to be of kind `check`, not plain.
  autostart.kind = MenuItemKind::check;
  const std::vector<std::pair<std::string, std::vector<Row>>> expected = {
      {"Quillmore",
       {standard(P::about), separator, item("check_updates", "Check for Updates…"), separator,
        item("settings", "Settings…", "CmdOrCtrl+,"), item("notification_settings", "Notification Settings…"),
        autostart, separator, standard(P::services), separator, standard(P::hide), standard(P::hide_others),
        standard(P::show_all), separator, item("quit", "Quit Quillmore", "CmdOrCtrl+Q")}},
      {"Edit",
       {standard(P::undo), standard(P::redo), separator, standard(P::cut), standard(P::copy), standard(P::paste),
        standard(P::select_all)}},
      {"View",
       {item("reload", "Reload", "CmdOrCtrl+R"), separator, item("zoom_reset", "Actual Size", "CmdOrCtrl+0"),
        item("zoom_in", "Zoom In", "CmdOrCtrl+="), item("zoom_out", "Zoom Out", "CmdOrCtrl+-")}},
      {"Go",
       {item("go_inbox", "Inbox", "CmdOrCtrl+1"), item("go_customers", "Customers", "CmdOrCtrl+2"),
        item("go_team", "Team", "CmdOrCtrl+3"), item("go_chatbot", "Chatbot", "CmdOrCtrl+4"), separator,
        item("go_home", "Home", "CmdOrCtrl+Shift+H"), item("go_support", "Support")}},
      {"Window", {standard(P::minimize), standard(P::maximize), standard(P::fullscreen), separator,
                  standard(P::close_window)}},
  };

  const auto bar = driver().app_menu();
  ASSERT_TRUE(bar.has_value());
  // Asserted, not expected, so indexing `expected[s]` below stays in range.
  ASSERT_EQ(bar->items.size(), expected.size());
  for (std::size_t s = 0; s < expected.size(); ++s) {
    const auto submenu = driver().menu_item(bar->items[s]);
    ASSERT_TRUE(submenu.has_value());
    EXPECT_EQ(submenu->spec.kind, MenuItemKind::submenu);
    EXPECT_EQ(submenu->spec.text, expected[s].first);
    const auto items = items_of(submenu->spec.submenu);
    // The submenu's name is streamed so a count mismatch says which submenu failed.
    ASSERT_EQ(items.size(), expected[s].second.size()) << expected[s].first;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Row& row = expected[s].second[i];
      const auto& spec = items[i].spec;
      // Numbers items from 1, so the Edit separator shows as "Edit item 3".
      SCOPED_TRACE(expected[s].first + " item " + std::to_string(i + 1));
      // Standard rows are compared by kind and predefined type only; `continue` skips the id,
      // label and shortcut checks.
      if (row.standard) {
        EXPECT_EQ(spec.kind, MenuItemKind::predefined);
        EXPECT_EQ(spec.predefined, *row.standard);
        continue;
      }
      EXPECT_EQ(spec.kind, row.kind);
      EXPECT_EQ(spec.id, row.id);
      EXPECT_EQ(spec.text, row.label);
      EXPECT_TRUE(spec.enabled);
      // An item without accelerator compares as an empty string.
      EXPECT_EQ(spec.accelerator ? spec.accelerator->text : "", row.shortcut);
    }
  }
}

TEST_F(AppMenu, AboutShowsTheProductVersionNoticeAndWebsiteOnly) {
  launch();
  ASSERT_TRUE(driver().click_standard_item(PredefinedKind::about));
  const auto shown = driver().about_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  const auto& about = shown[0];
  EXPECT_EQ(about.name, "Quillmore");
  EXPECT_EQ(about.version, "1.0.5");
  EXPECT_EQ(about.copyright, "© Vantorelle. All rights reserved.");
  EXPECT_EQ(about.website, "https://quillmore.example");
  // One expectation over all the other fields: it fails if any is set or any author is listed,
  // without saying which.
  EXPECT_FALSE(about.short_version || about.comments || about.license || about.website_label || about.credits ||
               about.icon || !about.authors.empty());
}

TEST_F(AppMenu, EveryRouteItemShowsTheWindowAndOpensItsRoute) {
  // Started hidden, so each route must show the window itself.
  launch({"--hidden"});
  // `tray_count` opens the inbox just as `go_inbox` does, and `settings` opens a route carrying a
  // query.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"go_home", "/"},           {"go_inbox", "/inbox"},   {"tray_count", "/inbox"},
      {"go_customers", "/customers"}, {"go_team", "/messenger"}, {"go_chatbot", "/chatbot"},
      {"go_support", "/support"}, {"settings", "/?settings=profile"},
  };
  for (const auto& [id, route] : routes) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(driver().window("main").has_value());
    (void)handle().get_window("main")->hide();
    driver().pump();
    // The script count before, so only scripts this id added are looked at.
    const auto before = evaluated_in_main().size();
    menu::menu_event_handler(handle(), id);
    driver().pump();
    const auto scripts = evaluated_in_main();
    ASSERT_GT(scripts.size(), before);
    // The route is searched with its double quotes, so for `go_home` only a quoted "/" matches,
    // not any slash inside a longer path.
    EXPECT_NE(scripts.back().find("\"" + route + "\""), std::string::npos) << scripts.back();
    EXPECT_TRUE(driver().window("main")->visible);
  }
}

TEST_F(AppMenu, TheOtherItemsOfBothMenusDoTheirOneThing) {
  // Turned on before launch so no address opened during the run is missed; TearDown turns it off.
  platform::macos::record_opened_addresses_for_tests(true);
  auto app = launch({"--hidden"});

  // Called through the handler directly, since `open_main` is not among the menu bar's items.
  menu::menu_event_handler(app, "open_main");
  driver().pump();
  EXPECT_TRUE(driver().window("main")->visible);

  const int reloads = driver().window("main")->reloads;
  ASSERT_TRUE(driver().click_menu_item("reload"));
  EXPECT_EQ(driver().window("main")->reloads, reloads + 1);

  // Zoom moved away from 1.0 first, so the reset has something to undo in both the stored zoom and
  // the window's.
  window::set_zoom(app, 2.0);
  ASSERT_TRUE(driver().click_menu_item("zoom_reset"));
  EXPECT_EQ(window::current_zoom(app), 1.0);
  EXPECT_EQ(driver().window("main")->zoom, 1.0);

  // Baseline count, since launch may already have opened addresses.
  const auto opened = platform::macos::opened_addresses().size();
  ASSERT_TRUE(driver().click_menu_item("notification_settings"));
  ASSERT_EQ(platform::macos::opened_addresses().size(), opened + 1);
  // The opened address must name the application's bundle identifier.
  EXPECT_NE(platform::macos::opened_addresses().back().find("com.vantorelle.quillmore.desktop"), std::string::npos);

  // Turned off by the user, notifications are turned on again where the user turned them off.
  state()->permission_state.set(permission::PermissionState::denied);
  menu::menu_event_handler(app, "notifications_off");
  EXPECT_EQ(platform::macos::opened_addresses().size(), opened + 2);

  // Two checks chosen quickly run side by side; each ends in a dialog of its own.
  menu::menu_event_handler(app, "check_updates");
  menu::menu_event_handler(app, "check_updates");
  // Runs until idle so both checks finish before the dialogs are counted.
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(driver().dialogs().size(), 2u);

  // No exit code before `quit`; after it the exit code is 0.
  EXPECT_EQ(driver().exit_code(), std::nullopt);
  ASSERT_TRUE(driver().click_menu_item("quit"));
  EXPECT_EQ(driver().exit_code(), 0);
}

TEST_F(AppMenu, AnIdentifierOfNoItemDoesNothing) {
  auto app = launch();
  // A page is loaded so that any route or script an id wrongly triggered would show up in the
  // evaluated scripts.
  driver().load_page("main", kDashboard + "/inbox");
  const auto window_before = *driver().window("main");
  const auto scripts = evaluated_in_main().size();
  // Ids near real ones, with a trailing space, another case, a prefix or nothing at all, so only
  // exact ids match.
  for (const char* id : {"", "Quit", "go_inbox ", "zoom", "help", "GO_TEAM"}) menu::menu_event_handler(app, id);
  // Lets any posted work run before the after-state is compared.
  ASSERT_TRUE(driver().run_until_idle());
  const auto window_after = *driver().window("main");
  EXPECT_EQ(evaluated_in_main().size(), scripts);
  EXPECT_EQ(window_after.zoom, window_before.zoom);
  EXPECT_EQ(window_after.reloads, window_before.reloads);
  EXPECT_EQ(window_after.visible, window_before.visible);
  EXPECT_TRUE(driver().dialogs().empty());
  EXPECT_EQ(driver().exit_code(), std::nullopt);
}

TEST_F(AppMenu, ZoomStepsAddATenthInDoublesUpToTheLimits) {
  auto app = launch();
  std::vector<double> in;
  for (int i = 0; i < 21; ++i) {
    ASSERT_TRUE(driver().click_menu_item("zoom_in"));
    in.push_back(window::current_zoom(app));
  }
  // After two clicks: 1.1 + 0.1 in doubles gives 1.2000000000000002, not 1.2, so each step adds
  // 0.1 to the current value rather than computing from a step count.
  EXPECT_EQ(in[1], 1.2000000000000002);
  EXPECT_LT(in[18], 3.0);
  // The twentieth click lands on exactly 3.0 and the twenty-first leaves it there: 3.0 is the
  // upper limit.
  EXPECT_EQ(in[19], 3.0);
  EXPECT_EQ(in[20], 3.0);
  EXPECT_EQ(driver().window("main")->zoom, 3.0);

  ASSERT_TRUE(driver().click_menu_item("zoom_reset"));
  std::vector<double> out;
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(driver().click_menu_item("zoom_out"));
    out.push_back(window::current_zoom(app));
  }
  // Five steps down from 1.0 drift to 0.5000000000000001; a sixth would give about 0.4 but yields
  // 0.5, the lower limit.
  EXPECT_EQ(out[4], 0.5000000000000001);
  EXPECT_EQ(out[5], 0.5);
}

TEST_F(AppMenu, StartAtLoginTurnsOnAndOffWithEveryCheckMarkFollowing) {
  launch();
  // Starts with every mark off, the state of a fresh root.
  EXPECT_TRUE(all_marks(false));

  ASSERT_TRUE(driver().click_menu_item("autostart"));
  // Reads the whole entry file into `text` so the launch argument can be searched in it.
  std::ifstream entry(autostart_entry());
  std::stringstream text;
  text << entry.rdbuf();
  EXPECT_NE(text.str().find("--hidden"), std::string::npos) << text.str();
  EXPECT_TRUE(autostart::autostart_enabled(handle()));
  EXPECT_TRUE(all_marks(true));

  ASSERT_TRUE(driver().click_menu_item("autostart"));
  // Turning off removes the entry file rather than rewriting it.
  EXPECT_FALSE(fs::exists(autostart_entry()));
  EXPECT_TRUE(all_marks(false));
}

TEST_F(AppMenu, TheMenuBarsAndTheStatusItemsStartAtLoginMoveTogether) {
  launch();
  // The `autostart` item of each menu, found where the user sees it.
  const auto find_autostart = [&](framework::MenuId menu) -> framework::MenuItemId {
    // Returns the first item whose id is `autostart`; 0 means none was found, and both results are
    // asserted non-zero below.
    for (const auto& entry : items_of(menu)) {
      if (entry.spec.id == "autostart") return entry.id;
    }
    return 0;
  };
  const auto bar = driver().app_menu();
  ASSERT_TRUE(bar.has_value());
  // The first top-level item is the application submenu that holds `autostart`.
  const auto application = driver().menu_item(bar->items.at(0));
  ASSERT_TRUE(application.has_value());
  const framework::MenuItemId in_bar = find_autostart(application->spec.submenu);
  const auto tray = driver().tray("main");
  ASSERT_TRUE(tray.has_value());
  const framework::MenuItemId in_tray = find_autostart(tray->spec.menu);
  ASSERT_NE(in_bar, 0u);
  ASSERT_NE(in_tray, 0u);
  // Two distinct items, one per menu, not one shared item.
  ASSERT_NE(in_bar, in_tray);

  std::vector<framework::MenuItemId> kept;
  for (const auto& item : state()->autostart_items.get()) kept.push_back(item.native_id());
  // Both lists are sorted so they compare as sets, whatever order the shell keeps its items in.
  std::sort(kept.begin(), kept.end());
  std::vector<framework::MenuItemId> both{in_bar, in_tray};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(kept, both);

  // The driver chooses the newest `autostart` item: the status item's, built after the menu bar's.
  ASSERT_EQ(driver().menu_items("autostart").back().id, in_tray);
  // First click turns it on, second off; after each, both menus' marks and the system must agree.
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(driver().click_menu_item("autostart"));
    EXPECT_EQ(autostart::autostart_enabled(handle()), on);
    EXPECT_EQ(driver().menu_item(in_bar)->spec.checked, on);
    EXPECT_EQ(driver().menu_item(in_tray)->spec.checked, on);
  }
}

TEST_F(AppMenu, AFailedToggleIsLoggedAndTheMarksShowWhatTheSystemHas) {
  // A file where the autostart folder belongs: the entry can be neither read nor written.
  fs::create_directories(root_ / "config");
  // A regular file stands where the autostart folder would be created.
  std::ofstream(root_ / "config" / "autostart") << "not a folder";
  launch();
  // Captured after launch, so only the toggle's log lines are in `text`.
  CapturedLog log;
  ASSERT_TRUE(driver().click_menu_item("autostart"));
  const std::string text = log.text();
  // The failure line must be a warning under the menu's log target.
  EXPECT_NE(log_line(text, "autostart toggle failed: ").find(" WARN "), std::string::npos) << text;
  EXPECT_NE(log_line(text, "autostart toggle failed: ").find("quillmore_desktop_lib::menu: "), std::string::npos);
  // The system still reports off, and every mark shows off rather than the toggled state.
  EXPECT_FALSE(autostart::autostart_enabled(handle()));
  EXPECT_TRUE(all_marks(false));
}

}  // namespace
}  // namespace quillmore::testing
