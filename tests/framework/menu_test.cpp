// Menus and the status item: one application-wide listener for every menu, check items,
// standard items and what they do, accelerators, inserting and removing, and the status item's
// properties and its secondary activation.

#include <thread>

#include "support/framework_test_support.h"
#include "support/turkish_locale.h"
#include "support/wait_until.h"

namespace quillmore::framework {
namespace {

using test::TestApp;

// Accelerator::parse accepts modifiers joined by "+" followed by exactly one key. Punctuation such
// as ",", "=" and "-" counts as a key, and so does a function key such as F5. A trailing "+", an
// unknown modifier, a two-character key, empty text and "CmdOrCtrl++" are each refused.
TEST(AcceleratorTest, ModifiersThenOneKey) {
  struct Case {
    const char* text;
    bool ok;
    const char* key;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Q", true, "Q"},  {"CmdOrCtrl+,", true, ","},       {"CmdOrCtrl+=", true, "="},
      {"CmdOrCtrl+-", true, "-"},  {"CmdOrCtrl+0", true, "0"},       {"CmdOrCtrl+Shift+H", true, "H"},
      {"F5", true, "F5"},          {"CmdOrCtrl+", false, ""},        {"Hyper+Q", false, ""},
      {"CmdOrCtrl+QQ", false, ""}, {"", false, ""},                  {"CmdOrCtrl++", false, ""},
  };
  for (const auto& c : cases) {
    auto acc = Accelerator::parse(c.text);
    EXPECT_EQ(acc.ok(), c.ok) << c.text;
    // Only accepted texts have their key compared; the empty key in a refused row just fills the
    // struct.
    if (acc.ok()) {
      EXPECT_EQ(acc->key, c.key) << c.text;
    }
  }
  // value() is taken directly because the table above accepted the same text. The flags show that
  // each named modifier sets its own field and an unnamed one, alt, stays false.
  auto shift = Accelerator::parse("CmdOrCtrl+Shift+H").value();
  EXPECT_TRUE(shift.cmd_or_ctrl && shift.shift && !shift.alt);
}

TEST(AcceleratorTest, ModifiersAreReadTheSameInEveryLocale) {
  // With no Turkish single-byte locale available the test skips instead of running in the usual
  // locale, where it would prove nothing.
  quillmore::testing::TurkishLocale turkish;
  if (!turkish.active()) GTEST_SKIP() << "no Turkish single-byte locale can be made here";
  auto acc = Accelerator::parse("CMDORCTRL+SHIFT+I");
  ASSERT_TRUE(acc.ok()) << acc.error();
  EXPECT_TRUE(acc->cmd_or_ctrl && acc->shift);
  EXPECT_EQ(acc->key, "I");
}

class MenuTest : public ::testing::Test {
 protected:
  // The constructor runs the app, so each test starts with the loop going and can build menus
  // against handle() at once.
  MenuTest() { app.run(); }
  AppHandle handle() { return app.handle(); }
  TestApp app;
};

TEST_F(MenuTest, EveryMenuReachesTheOneListenerWithTheItemsId) {
  std::vector<std::string> chosen;
  // A plain item with an accelerator, a check item and a standard copy item all go into one
  // submenu of the application menu.
  auto quit = MenuItemBuilder("quit", "Quit Testmore").accelerator("CmdOrCtrl+Q").build(handle());
  auto autostart = CheckMenuItemBuilder("autostart", "Start at Login").checked(false).build(handle());
  auto copy = predefined_item(handle(), PredefinedKind::copy);
  ASSERT_TRUE(quit.ok() && autostart.ok() && copy.ok());
  auto file = SubmenuBuilder("Testmore").items({*quit, *autostart, *copy}).build(handle());
  ASSERT_TRUE(file.ok());
  auto menu = MenuBuilder().item(*file).build(handle());
  ASSERT_TRUE(menu.ok());
  ASSERT_TRUE(handle().set_menu(*menu).ok());
  auto tray_open = MenuItemBuilder("open_main", "Open Testmore").build(handle());
  auto tray_menu = MenuBuilder().item(*tray_open).build(handle());
  // The tray icon gets its own menu, to show that its items report to the same listener as the
  // application menu's.
  ASSERT_TRUE(TrayIconBuilder("main").menu(*tray_menu).tooltip("Testmore").build(handle()).ok());

  // The listener is application-wide and set once; a second registration fails rather than
  // replacing or joining the first.
  ASSERT_TRUE(handle().on_menu_event([&](const AppHandle&, const std::string& id) { chosen.push_back(id); }).ok());
  EXPECT_FALSE(handle().on_menu_event([](const AppHandle&, const std::string&) {}).ok()) << "a second listener";

  // Clicks reach the listener in order, each with its item's id. Clicking an id that no menu holds
  // returns false and adds nothing to chosen.
  EXPECT_TRUE(app.driver.click_menu_item("quit"));
  EXPECT_TRUE(app.driver.click_menu_item("open_main"));
  EXPECT_TRUE(app.driver.click_menu_item("autostart"));
  EXPECT_FALSE(app.driver.click_menu_item("nothing"));
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "open_main", "autostart"}));
  // A check item's mark follows the click, as a native one does.
  EXPECT_TRUE(autostart->is_checked().value());

  // The driver's application menu is the one passed to set_menu. A user item's accelerator keeps
  // the text it was given, "CmdOrCtrl+Q", unlike standard items, whose records hold spellings such
  // as "Ctrl+Q".
  EXPECT_EQ(app.driver.app_menu()->id, menu->native_id());
  EXPECT_EQ(app.driver.menu_items("quit").front().spec.accelerator->text, "CmdOrCtrl+Q");
  EXPECT_EQ(handle().menu()->native_id(), menu->native_id());
}

TEST_F(MenuTest, ItemsChangeFromAnyThreadAndTheMenuRecordsFollow) {
  // The count item starts disabled and the check item unchecked, so the wait below ends only once
  // the other thread's changes have taken effect.
  auto count = MenuItemBuilder("tray_count", "No one is waiting for you").enabled(false).build(handle());
  auto check = CheckMenuItemBuilder("autostart", "Start at Login").build(handle());
  ASSERT_TRUE(count.ok() && check.ok());
  // The setters run on a thread other than the loop's and return ok; the state they set is read
  // back below.
  std::thread changer([&] {
    EXPECT_TRUE(count->set_text("1 conversation waiting for you").ok());
    EXPECT_TRUE(count->set_enabled(true).ok());
    EXPECT_TRUE(check->set_checked(true).ok());
  });
  // Each try pumps the driver before reading the getters; wait_until returns false if both changes
  // never show within its bound.
  EXPECT_TRUE(quillmore::testing::wait_until([&] {
    app.driver.pump();
    return count->is_enabled().value() && check->is_checked().value();
  }));
  // Joined only after the wait, so the thread's own expectations have run before the records are
  // read.
  changer.join();
  // The driver's records, and not just the item objects, carry the new text, the enabled flag and
  // the check mark.
  auto record = app.driver.menu_item(count->native_id());
  EXPECT_EQ(record->spec.text, "1 conversation waiting for you");
  EXPECT_TRUE(record->spec.enabled);
  EXPECT_TRUE(app.driver.menu_item(check->native_id())->spec.checked);
  // A plain item has no check mark, so set_checked is refused instead of being ignored.
  EXPECT_FALSE(count->set_checked(true).ok()) << "a plain item took a check mark";
}

TEST_F(MenuTest, InsertAtTheTopRemoveAndOneMenuPerItem) {
  auto a = MenuItemBuilder("a", "A").build(handle());
  auto b = MenuItemBuilder("b", "B").build(handle());
  auto warning = MenuItemBuilder("notifications_off", "Notifications are off").build(handle());
  ASSERT_TRUE(a.ok() && b.ok() && warning.ok());
  auto menu = MenuBuilder().items({*a, *b}).build(handle());
  ASSERT_TRUE(menu.ok());
  // Removing an item the menu never held fails and leaves the menu as built.
  EXPECT_FALSE(menu->remove(*warning).ok()) << "removed an item that was not in the menu";
  // Index 0 puts the item before the existing ones, so the record reads warning, a, b.
  ASSERT_TRUE(menu->insert(*warning, 0).ok());
  EXPECT_EQ(app.driver.menu(menu->native_id())->items,
            (std::vector<MenuItemId>{warning->native_id(), a->native_id(), b->native_id()}));
  // An item sits in one menu at a time: adding it to the same menu again fails, and so does
  // putting a into a new menu.
  EXPECT_FALSE(menu->insert(*warning, 0).ok()) << "one item in the menu twice";
  EXPECT_FALSE(MenuBuilder().item(*a).build(handle()).ok()) << "one item in two menus";
  // After removal the item is free again, and append places it last, giving a, b,
  // notifications_off.
  ASSERT_TRUE(menu->remove(*warning).ok());
  EXPECT_EQ(app.driver.menu(menu->native_id())->items, (std::vector<MenuItemId>{a->native_id(), b->native_id()}));
  ASSERT_TRUE(menu->append(*warning).ok());
  EXPECT_EQ(menu->items()->back().id(), "notifications_off");

  // A desktop that refuses a change leaves the model as it was, so that the item can go elsewhere.
  auto spare = MenuItemBuilder("spare", "Spare").build(handle());
  ASSERT_TRUE(spare.ok());
  // Each driver failure is armed right before the call it breaks; clear_failures disarms any that
  // are left.
  app.driver.fail("menu_insert", "no menu on this desktop");
  EXPECT_FALSE(menu->insert(*spare, 0).ok());
  app.driver.fail("menu_remove", "no menu on this desktop");
  EXPECT_FALSE(menu->remove(*warning).ok());
  app.driver.fail("set_app_menu", "no menu bar");
  EXPECT_FALSE(handle().set_menu(*menu).ok());
  app.driver.clear_failures();
  // After the three refused changes the records still read a, b, warning, and no application menu
  // was ever set. Spare, whose insert failed, can still join a new menu.
  EXPECT_EQ(app.driver.menu(menu->native_id())->items,
            (std::vector<MenuItemId>{a->native_id(), b->native_id(), warning->native_id()}));
  EXPECT_FALSE(handle().menu());
  EXPECT_TRUE(MenuBuilder().item(*spare).build(handle()).ok());
}

// With no text given, standard items take their label from the application's name. Custom text
// keeps the desktop shortcut, and items without a shortcut have no accelerator at all.
TEST_F(MenuTest, StandardItemsShowTheDesktopsLabelsAndShortcuts) {
  struct Case {
    PredefinedKind kind;
    std::optional<std::string> text;
    const char* label;
    std::optional<std::string> shortcut;
  };
  const Case cases[] = {
      {PredefinedKind::quit, std::nullopt, "Quit Testmore", "Ctrl+Q"},
      {PredefinedKind::quit, "Leave", "Leave", "Ctrl+Q"},
      {PredefinedKind::hide, std::nullopt, "Hide Testmore", std::nullopt},
      {PredefinedKind::close_window, std::nullopt, "Close Window", "Ctrl+W"},
      {PredefinedKind::minimize, std::nullopt, "Minimize", std::nullopt},
      {PredefinedKind::maximize, std::nullopt, "Maximize", std::nullopt},
      {PredefinedKind::fullscreen, std::nullopt, "Toggle Full Screen", "F11"},
      {PredefinedKind::redo, std::nullopt, "Redo", "Ctrl+Shift+Z"},
      {PredefinedKind::select_all, std::nullopt, "Select All", "Ctrl+A"},
  };
  for (const auto& c : cases) {
    auto item = predefined_item(handle(), c.kind, c.text);
    ASSERT_TRUE(item.ok()) << c.label;
    EXPECT_EQ(item->text().value(), c.label);
    auto accelerator = app.driver.menu_item(item->native_id())->spec.accelerator;
    // The optional accelerator becomes an optional string, so a missing shortcut compares equal to
    // std::nullopt.
    EXPECT_EQ(accelerator ? std::optional<std::string>(accelerator->text) : std::nullopt, c.shortcut) << c.label;
  }
  // The About label uses the metadata's name when one is set, and the application's name,
  // Testmore, when the metadata is empty.
  AboutMetadata about;
  about.name = "Other";
  EXPECT_EQ(about_item(handle(), std::nullopt, about)->text().value(), "About Other");
  EXPECT_EQ(about_item(handle(), std::nullopt, {})->text().value(), "About Testmore");
}

// Saves on the way out, as the store and window-state plugins do.
class SavingPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "saving"; }
  // Counts exits, so the Quit check can tell that the plugins' exit hook ran exactly once.
  void on_exit(const AppHandle&) override { ++saves; }
  int saves = 0;
};

TEST(StandardItemTest, TheFrameworkCarriesThemOutOnTheFocusedWindowWithoutAMenuEvent) {
  auto saving = std::make_shared<SavingPlugin>();
  std::vector<std::string> close_requests;
  // The window-event hook records each close request by window label and keeps the window labelled
  // keep from closing.
  TestApp app([&](AppBuilder& b) {
    b.plugin(saving).on_window_event([&](const Window& window, const WindowEvent& event) {
      if (auto* close = std::get_if<CloseRequested>(&event)) {
        close_requests.push_back(window.label());
        if (window.label() == "keep") close->prevent_close();
      }
    });
  });
  std::vector<int> exits;
  // The run handler collects the codes of Exit events, so Quit must surface as exactly one event
  // with code 0.
  app.run([&](const AppHandle&, const RunEvent& event) {
    if (auto* exit = std::get_if<Exit>(&event)) exits.push_back(exit->code);
  });
  AppHandle handle = app.handle();
  for (const char* label : {"main", "keep", "other"}) {
    ASSERT_TRUE(WindowBuilder(handle, label, WindowUrl::app("index.html")).build().ok());
  }
  std::vector<std::string> menu_events;
  ASSERT_TRUE(handle.on_menu_event([&](const AppHandle&, const std::string& id) { menu_events.push_back(id); }).ok());
  std::vector<MenuItem> items;
  // Seven standard items go into the application menu while a menu listener is registered; that
  // listener must stay empty.
  for (PredefinedKind kind : {PredefinedKind::minimize, PredefinedKind::maximize, PredefinedKind::fullscreen,
                              PredefinedKind::close_window, PredefinedKind::hide, PredefinedKind::quit,
                              PredefinedKind::about}) {
    items.push_back(predefined_item(handle, kind).value());
  }
  ASSERT_TRUE(handle.set_menu(MenuBuilder().items(items).build(handle).value()).ok());
  // Focus decides the target: a standard item acts on whichever window the driver has focused.
  auto click_on = [&](const char* window, PredefinedKind kind) {
    app.driver.set_focus(window, true);
    EXPECT_TRUE(app.driver.click_standard_item(kind));
  };

  // Only the focused window changes: minimising main leaves other alone.
  click_on("main", PredefinedKind::minimize);
  EXPECT_TRUE(app.driver.window("main")->minimized);
  EXPECT_FALSE(app.driver.window("other")->minimized);
  click_on("main", PredefinedKind::maximize);
  EXPECT_TRUE(app.driver.window("main")->geometry.maximized);
  // Maximize toggles, so a second click on the same window restores it.
  click_on("main", PredefinedKind::maximize);
  EXPECT_FALSE(app.driver.window("main")->geometry.maximized) << "a second click restores";
  click_on("other", PredefinedKind::fullscreen);
  EXPECT_TRUE(app.driver.window("other")->geometry.fullscreen);
  EXPECT_FALSE(app.driver.window("main")->geometry.fullscreen);

  // Close Window asks, like the window's own button: a handler may keep the window.
  click_on("keep", PredefinedKind::close_window);
  click_on("other", PredefinedKind::close_window);
  // Both windows receive the same close request, but the handler's prevent_close keeps keep alive
  // while other is destroyed.
  EXPECT_EQ(close_requests, (std::vector<std::string>{"keep", "other"}));
  EXPECT_FALSE(app.driver.window("keep")->destroyed);
  EXPECT_TRUE(app.driver.window("other")->destroyed);

  // With no metadata given, the About dialog takes the application's name.
  click_on("main", PredefinedKind::about);
  ASSERT_EQ(app.driver.about_dialogs().size(), 1u);
  EXPECT_EQ(app.driver.about_dialogs()[0].name, "Testmore");

  // Hide acts on the whole application: the driver counts one hide and main stops being visible.
  click_on("main", PredefinedKind::hide);
  EXPECT_EQ(app.driver.app_hides(), 1);
  EXPECT_FALSE(app.driver.window("main")->visible);

  // Quit leaves as exit(0) does: the plugins save and the run handler hears of it.
  EXPECT_FALSE(app.driver.exit_code());
  // Quit needs no focus; the exit code is empty before the click and 0 after it.
  EXPECT_TRUE(app.driver.click_standard_item(PredefinedKind::quit));
  EXPECT_EQ(app.driver.exit_code(), 0);
  EXPECT_EQ(saving->saves, 1);
  EXPECT_EQ(exits, std::vector<int>{0});

  // The standard items act by themselves, and none of them sent an id to the application's
  // listener.
  EXPECT_TRUE(menu_events.empty()) << "a standard item reached the application's listener";
  // The services item was never put in the menu, and clicking it reports false.
  EXPECT_FALSE(app.driver.click_standard_item(PredefinedKind::services));
}

TEST_F(MenuTest, TheStatusItemKeepsItsIconTooltipTitleAndMenu) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0,    0,   0,   44,  0,    0,    0,    44,   8, 4, 0, 0,  0,   0,   0,   0,   0};
  // from_png must accept these header bytes and report the width checked next. Three arbitrary
  // bytes are refused, and so is an RGBA buffer of 10 bytes where 32 by 32 pixels need 4096.
  auto icon = Image::from_png(png);
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->width(), 44u);
  EXPECT_FALSE(Image::from_png({1, 2, 3}).ok());
  EXPECT_FALSE(Image::from_rgba(std::vector<std::uint8_t>(10), 32, 32).ok());

  auto open = MenuItemBuilder("open_main", "Open Testmore").build(handle());
  auto menu = MenuBuilder().item(*open).build(handle());
  auto tray = TrayIconBuilder("main").icon(*icon).icon_as_template(true).tooltip("Testmore").menu(*menu).build(handle());
  ASSERT_TRUE(tray.ok());
  // The tooltip and title set after building replace the ones given to the builder, and the record
  // below shows the latest values.
  ASSERT_TRUE(tray->set_tooltip("Testmore · 1 conversation waiting for you").ok());
  ASSERT_TRUE(tray->set_title("1").ok());
  auto record = app.driver.tray("main");
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->spec.icon_as_template);
  // The icon's bytes are kept exactly as they were passed to from_png.
  EXPECT_EQ(record->spec.icon->bytes(), png);
  EXPECT_EQ(record->spec.tooltip, "Testmore · 1 conversation waiting for you");
  EXPECT_EQ(record->spec.title, "1");
  EXPECT_EQ(record->spec.menu, menu->native_id());
  // tray_by_id finds the icon by the id given to its builder.
  EXPECT_EQ(handle().tray_by_id("main")->native_id(), tray->native_id());
  EXPECT_TRUE(tray->ns_status_item().ok());

  // The driver's error text comes back unchanged as the builder's error.
  app.driver.fail("create_tray", "no status area");
  auto failed = TrayIconBuilder("second").build(handle());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no status area");
}

// On the desktop the status item stands in for the dock icon: its secondary activation (a middle
// click) is the reopen run event, telling whether a window is visible, and no menu event.
TEST(StatusItemTest, ItsSecondaryActivationIsTheReopenRunEvent) {
  TestApp app;
  std::vector<Reopen> reopens;
  app.run([&](const AppHandle&, const RunEvent& event) {
    // Each Reopen event is copied out together with its has_visible_windows flag.
    if (auto* reopen = std::get_if<Reopen>(&event)) reopens.push_back(*reopen);
  });
  std::vector<std::string> menu_events;
  ASSERT_TRUE(app.handle().on_menu_event([&](const AppHandle&, const std::string& id) { menu_events.push_back(id); }).ok());
  auto open = MenuItemBuilder("open_main", "Open Testmore").build(app.handle());
  auto menu = MenuBuilder().item(*open).build(app.handle());
  ASSERT_TRUE(TrayIconBuilder("main").menu(*menu).build(app.handle()).ok());
  // The window starts hidden, so the first activation must report that no window is visible.
  auto window = WindowBuilder(app.handle(), "main", WindowUrl::app("index.html")).visible(false).build();
  ASSERT_TRUE(window.ok()) << window.error();

  ASSERT_TRUE(app.driver.activate_tray_secondarily("main"));
  ASSERT_TRUE(window->show().ok());
  // Pumped after show, so the driver knows the window is visible before the second activation.
  app.driver.pump();
  ASSERT_TRUE(app.driver.activate_tray_secondarily("main"));
  ASSERT_EQ(reopens.size(), 2u);
  EXPECT_FALSE(reopens[0].has_visible_windows);
  EXPECT_TRUE(reopens[1].has_visible_windows);
  EXPECT_TRUE(menu_events.empty());
  // An unknown tray id returns false and adds no reopen event.
  EXPECT_FALSE(app.driver.activate_tray_secondarily("other"));
  EXPECT_EQ(reopens.size(), 2u);
}

}  // namespace
}  // namespace quillmore::framework
