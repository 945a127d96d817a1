// The status item on the headless backend: its menu, the counts in the count item, the pills (in
// the stand-in's status-bar button and in the status item's picture), the tooltip, the dock badge
// and the permission item at the top of the menu.

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "platform/macos/status_bar_button.h"
#include "state/app_state.h"
#include "support/shell_fixture.h"
#include "support/wait_until.h"
#include "tray/tray.h"

namespace quillmore::testing {
namespace {

namespace pm = platform::macos;
using state::PermissionState;

std::string colour_name(const std::string& system_name) {
  if (system_name == "systemOrangeColor") return "orange";
  if (system_name == "systemRedColor") return "red";
  if (system_name == "systemBlueColor") return "blue";
  return system_name;
}

std::string colour_name(const framework::Rgb& rgb) {
  for (const auto& colour : {pm::NSColor::systemOrangeColor(), pm::NSColor::systemRedColor(),
                             pm::NSColor::systemBlueColor()}) {
    if (rgb == framework::Rgb{colour.red, colour.green, colour.blue}) return colour_name(colour.name);
  }
  return "other";
}

class StatusItem : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    pm::reset_status_bar_buttons_for_tests();
    handle_ = launch();
    // Outside an application bundle setup's permission read answers "unknown" through the main
    // thread's queue; it must not land on a state a test set.
    driver().pump();
    shared = state::app_state(app());
    ASSERT_TRUE(shared);
  }
  void TearDown() override {
    pm::reset_status_bar_buttons_for_tests();
    ShellTest::TearDown();
  }

  const framework::AppHandle& app() const { return *handle_; }
  framework::headless::TrayRecord tray() {
    auto record = driver().tray("main");
    EXPECT_TRUE(record);
    return record.value_or(framework::headless::TrayRecord{});
  }
  std::vector<framework::headless::MenuItemRecord> menu_entries() {
    std::vector<framework::headless::MenuItemRecord> out;
    auto menu = driver().menu(tray().spec.menu);
    if (!menu) return out;
    for (auto id : menu->items) out.push_back(*driver().menu_item(id));
    return out;
  }
  framework::headless::MenuItemRecord count_item() { return driver().menu_items("tray_count").back(); }
  // The pills as "red 2" words: from the status item's picture, and the same from the button.
  std::vector<std::string> pills() {
    std::vector<std::string> out;
    for (const auto& pill : tray().spec.pills) out.push_back(colour_name(pill.colour) + " " + pill.label);
    std::vector<std::string> drawn;
    for (const auto& attachment : button().drawn_title()) {
      EXPECT_TRUE(attachment.drawn);
      if (attachment.drawing.fills().size() != 1 || attachment.drawing.texts().size() != 1) {
        drawn.push_back("malformed");
        continue;
      }
      drawn.push_back(colour_name(attachment.drawing.fills()[0].colour.name) + " " + attachment.drawing.texts()[0].text);
    }
    EXPECT_EQ(drawn, out) << "the button's title and the picture show the same pills";
    return out;
  }
  pm::NSStatusBarButton& button() { return pm::status_bar_button(tray().id); }
  std::optional<std::int64_t> badge() { return driver().window("main")->badge; }
  void set_permission(PermissionState state) {
    shared->permission_state.set(state);
    tray::refresh_tray(app());
    driver().pump();
  }
  void set_counts(std::uint32_t count, std::optional<state::UnreadBreakdown> breakdown) {
    tray::set_counts(app(), count, breakdown);
    driver().pump();  // the pills are drawn after the refresh, from the main thread's queue
  }

  std::optional<framework::AppHandle> handle_;
  std::shared_ptr<state::AppState> shared;
};

TEST_F(StatusItem, SetupBuildsTheMenuTheIconAndTheTooltip) {
  struct Entry {
    std::string id;
    std::string text;
    bool enabled;
    framework::MenuItemKind kind;
  };
  const auto plain = framework::MenuItemKind::plain;
  const auto predefined = framework::MenuItemKind::predefined;
  const std::vector<Entry> expected = {
      {"open_main", "Open Quillmore", true, plain},
      {"tray_count", "No one is waiting for you", false, plain},
      {"", "", true, predefined},
      {"go_inbox", "Inbox", true, plain},
      {"go_team", "Team", true, plain},
      {"settings", "Settings…", true, plain},
      {"", "", true, predefined},
      {"autostart", "Start at Login", true, framework::MenuItemKind::check},
      {"check_updates", "Check for Updates…", true, plain},
      {"", "", true, predefined},
      {"quit", "Quit Quillmore", true, plain},
  };
  auto entries = menu_entries();
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].spec.id, expected[i].id);
    EXPECT_EQ(entries[i].spec.kind, expected[i].kind);
    if (expected[i].kind == predefined) {
      EXPECT_EQ(entries[i].spec.predefined, framework::PredefinedKind::separator);
    } else {
      EXPECT_EQ(entries[i].spec.text, expected[i].text);
    }
    EXPECT_EQ(entries[i].spec.enabled, expected[i].enabled);
    EXPECT_FALSE(entries[i].spec.accelerator);
  }

  // The count item and the check item are where refresh_tray and the menu handler find them.
  auto counts = shared->count_items.get();
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts.front().native_id(), entries[1].id);
  auto autostart = shared->autostart_items.get();
  EXPECT_NE(std::find_if(autostart.begin(), autostart.end(), [&](const auto& i) { return i.native_id() == entries[7].id; }),
            autostart.end());

  // The permission item waits outside the menu.
  auto permission_item = shared->permission_item.get();
  ASSERT_TRUE(permission_item);
  EXPECT_FALSE(permission_item->in_menu);
  auto item = driver().menu_item(permission_item->item.native_id());
  EXPECT_EQ(item->spec.id, "notifications_off");
  EXPECT_EQ(item->spec.text, "Notifications are off");
  EXPECT_EQ(item->parent, 0u);

  auto record = tray();
  ASSERT_TRUE(record.spec.icon);
  EXPECT_TRUE(record.spec.icon->is_png());
  EXPECT_EQ(record.spec.icon->width(), 44u);
  EXPECT_EQ(record.spec.icon->height(), 44u);
  EXPECT_TRUE(record.spec.icon_as_template);
  EXPECT_EQ(record.spec.tooltip, "Quillmore");
  EXPECT_EQ(record.spec.menu, shared->tray_menu.get()->native_id());
  // Nothing is drawn until the first refresh.
  EXPECT_TRUE(record.spec.pills.empty());
  EXPECT_EQ(button().title_changes(), 0);
}

TEST_F(StatusItem, TheCountsShowInTheCountItemThePillsTheTooltipAndTheBadge) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::uint32_t count;
    std::optional<state::UnreadBreakdown> breakdown;
    std::vector<std::string> pills;
    std::optional<std::int64_t> badge;
  };
  const Case cases[] = {
      {1, std::nullopt, {"red 1"}, 1},
      {7, state::UnreadBreakdown{2, 5}, {"red 2", "blue 5"}, 7},
      {3, state::UnreadBreakdown{1, 0}, {"red 1"}, 3},
      {4, state::UnreadBreakdown{0, 0}, {}, 4},  // the pills follow the breakdown, whose parts are 0
      {150, std::nullopt, {"red 99+"}, 150},
      {kMax, state::UnreadBreakdown{kMax, 1}, {"red 99+", "blue 1"}, kMax},
      {0, std::nullopt, {}, std::nullopt},  // the badge is cleared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    set_counts(c.count, c.breakdown);
    const std::string sentence = tray::status_sentence(c.count, c.breakdown);
    EXPECT_EQ(count_item().spec.text, sentence);
    EXPECT_EQ(count_item().spec.enabled, c.count > 0);
    EXPECT_EQ(pills(), c.pills);
    EXPECT_EQ(tray().spec.tooltip, c.count > 0 ? "Quillmore · " + sentence : "Quillmore");
    EXPECT_EQ(badge(), c.badge);
  }
}

TEST_F(StatusItem, APillIsAnImageBelowTheBaselineWithItsLabelCentredOnTheField) {
  set_counts(150, state::UnreadBreakdown{150, 2});
  const auto& drawn = button().drawn_title();
  ASSERT_EQ(drawn.size(), 2u);
  for (const auto& attachment : drawn) {
    const auto& fill = attachment.drawing.fills().at(0);
    const auto& text = attachment.drawing.texts().at(0);
    const double field = fill.rect.size.width;
    EXPECT_EQ(attachment.bounds_origin, (pm::NSPoint{0, -3}));
    EXPECT_EQ(attachment.image_size, (pm::NSSize{field + 3, 15}));
    EXPECT_EQ(fill.rect, (pm::NSRect{{3, 0}, {field, 15}}));
    EXPECT_EQ(fill.x_radius, 7.5);
    EXPECT_EQ(fill.y_radius, 7.5);
    auto measured = pm::text_size(text.text, text.attributes);
    EXPECT_EQ(field, std::ceil(std::max(measured.width + 8, 15.0)));
    EXPECT_DOUBLE_EQ(text.point.x, (field - measured.width) / 2 + 3);
    EXPECT_DOUBLE_EQ(text.point.y, (15 - measured.height) / 2 + 0.5);
    ASSERT_TRUE(text.attributes.font);
    EXPECT_EQ(text.attributes.font->point_size, 10.5);
    EXPECT_EQ(text.attributes.font->weight, pm::NSFontWeightSemibold);
    EXPECT_TRUE(text.attributes.font->monospaced_digits);
    EXPECT_EQ(text.attributes.foreground->name, "whiteColor");
  }
  EXPECT_GT(drawn[0].image_size.width, drawn[1].image_size.width) << "\"99+\" needs a wider field than \"2\"";
  EXPECT_EQ(drawn[1].image_size.width, 18) << "a single digit keeps the 15-point circle";
}

TEST_F(StatusItem, ThePermissionItemComesAndGoesAtTheTopOfTheMenu) {
  auto permission_item = shared->permission_item.get()->item.native_id();
  set_counts(7, state::UnreadBreakdown{2, 5});
  struct Step {
    PermissionState state;
    std::optional<std::string> item;  // at the top of the menu; nullopt: not in it
  };
  const Step steps[] = {
      {PermissionState::default_, "Notifications are off: Turn On…"},
      {PermissionState::denied, "Notifications are off: Open Settings…"},
      {PermissionState::silent, "Notification banners are off: Open Settings…"},
      {PermissionState::granted, std::nullopt},
      {PermissionState::denied, "Notifications are off: Open Settings…"},
      {PermissionState::unknown, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(state::permission_name(step.state)));
    set_permission(step.state);
    auto entries = menu_entries();
    const bool off = step.item.has_value();
    ASSERT_EQ(entries.size(), off ? 12u : 11u);
    EXPECT_EQ(entries.front().id == permission_item, off);
    EXPECT_EQ(shared->permission_item.get()->in_menu, off);
    if (off) {
      EXPECT_EQ(entries.front().spec.text, *step.item);
    }
    EXPECT_EQ(entries[off ? 1 : 0].spec.id, "open_main");
    std::vector<std::string> expected_pills = {"red 2", "blue 5"};
    if (off) expected_pills.insert(expected_pills.begin(), "orange !");
    EXPECT_EQ(pills(), expected_pills);
    EXPECT_EQ(tray().spec.tooltip, std::string("Quillmore · 2 customers want a person · 5 wait for a reply") +
                                       (off ? " · Notifications are off" : ""));
  }

  // With no counts, the tooltip is the name and the warning.
  set_permission(PermissionState::silent);
  set_counts(0, std::nullopt);
  EXPECT_EQ(tray().spec.tooltip, "Quillmore · Notifications are off");
  EXPECT_EQ(pills(), std::vector<std::string>{"orange !"});
}

TEST_F(StatusItem, AFailedInsertionIsTriedAgainAtTheNextRefresh) {
  driver().fail("menu_insert", "the desktop said no");
  set_permission(PermissionState::denied);
  EXPECT_FALSE(shared->permission_item.get()->in_menu);
  EXPECT_EQ(menu_entries().size(), 11u);
  // The rest of the refresh still happened.
  EXPECT_EQ(pills(), std::vector<std::string>{"orange !"});

  driver().clear_failures();
  tray::refresh_tray(app());
  EXPECT_TRUE(shared->permission_item.get()->in_menu);
  EXPECT_EQ(menu_entries().front().spec.text, "Notifications are off: Open Settings…");

  driver().fail("menu_remove", "the desktop said no");
  set_permission(PermissionState::granted);
  EXPECT_TRUE(shared->permission_item.get()->in_menu) << "the flag follows the menu, not the wish";
  driver().clear_failures();
  tray::refresh_tray(app());
  EXPECT_FALSE(shared->permission_item.get()->in_menu);
  EXPECT_EQ(menu_entries().size(), 11u);
}

TEST_F(StatusItem, CountsFromAnotherThreadNeverWaitForTheMainThread) {
  // The main thread does not pump while the other thread sets the counts: a refresh that waited
  // for it would never return.
  auto done = std::async(std::launch::async, [this] { tray::set_counts(app(), 3, state::UnreadBreakdown{1, 2}); });
  ASSERT_EQ(done.wait_for(kWaitGuard), std::future_status::ready);
  EXPECT_EQ(count_item().spec.text, "No one is waiting for you") << "nothing is drawn off the main thread";
  driver().pump();
  EXPECT_EQ(count_item().spec.text, "1 customer wants a person · 2 wait for a reply");
  EXPECT_EQ(pills(), (std::vector<std::string>{"red 1", "blue 2"}));
  EXPECT_EQ(badge(), 3);
}

}  // namespace
}  // namespace quillmore::testing
