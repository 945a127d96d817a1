// The notification permission as the whole shell keeps it: the system's settings reduced to one
// state, every change logged, traced, shown in the main window's title bar and told to the page,
// the one-time request 2 s after the first "default", the title-bar button with its 700 ms rule,
// the notification settings by system version, and the poll's pace.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "native/titlebar_accessory.h"
#include "permission/enable.h"
#include "permission/permission.h"
#include "permission/poll.h"
#include "permission/settings_map.h"
#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"
#include "platform/macos/open_command.h"
#include "support/dashboard_fixture.h"
#include "support/in_a_bundle.h"

namespace quillmore::testing {
namespace {

namespace pm = platform::macos;
using permission::PermissionState;
using namespace std::chrono_literals;

// The log target every permission line below is checked against.
constexpr std::string_view kTarget = "quillmore_desktop_lib::permission";
// The newer settings address; opened on system major versions 13 and later, as the version test
// below checks.
const std::string kSettingsExtension =
    "x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=com.vantorelle.quillmore.desktop";
// The older settings address, opened on major version 12.
const std::string kSettingsPreference =
    "x-apple.systempreferences:com.apple.preference.notifications?id=com.vantorelle.quillmore.desktop";

// Alerts enabled and banner style by default, so the constants below differ only in status unless
// a style is passed.
pm::NotificationSettings settings(pm::AuthorizationStatus status, pm::NotificationSetting alert = pm::NotificationSetting::enabled,
                                  pm::AlertStyle style = pm::AlertStyle::banner) {
  return pm::NotificationSettings{status, alert, style};
}
const pm::NotificationSettings kNotAsked = settings(pm::AuthorizationStatus::not_determined);
const pm::NotificationSettings kDenied = settings(pm::AuthorizationStatus::denied);
const pm::NotificationSettings kGranted = settings(pm::AuthorizationStatus::authorized);
// Authorized but with no alert style, which reduces to `silent`.
const pm::NotificationSettings kNoAlertStyle =
    settings(pm::AuthorizationStatus::authorized, pm::NotificationSetting::enabled, pm::AlertStyle::none);

TEST(PermissionMapping, TheSystemsSettingsReduceToOneState) {
  using S = pm::AuthorizationStatus;
  using A = pm::NotificationSetting;
  using St = pm::AlertStyle;
  const struct {
    pm::NotificationSettings settings;
    PermissionState state;
  } cases[] = {
      {settings(S::not_determined, A::disabled, St::none), PermissionState::default_},
      {settings(S::denied, A::enabled, St::alert), PermissionState::denied},
      {settings(S::authorized), PermissionState::granted},
      {settings(S::provisional, A::enabled, St::alert), PermissionState::granted},
      {settings(S::ephemeral), PermissionState::granted},
      {settings(S::authorized, A::disabled, St::banner), PermissionState::silent},
      {settings(S::authorized, A::enabled, St::none), PermissionState::silent},
      {settings(S::provisional, A::not_supported, St::none), PermissionState::silent},
      {settings(S::authorized, A::not_supported, St::banner), PermissionState::granted},
  };
  for (const auto& c : cases) {
    // Prints the three enum values as numbers so a failing row can be identified.
    EXPECT_EQ(permission::permission_from_settings(c.settings), c.state)
        << int(c.settings.authorization_status) << " " << int(c.settings.alert_setting) << " "
        << int(c.settings.alert_style);
  }
}

TEST(PermissionPoll, FiveSecondsWhileNotificationsAreOffThirtyOtherwise) {
  EXPECT_EQ(permission::poll_interval(PermissionState::default_), 5s);
  EXPECT_EQ(permission::poll_interval(PermissionState::denied), 5s);
  EXPECT_EQ(permission::poll_interval(PermissionState::silent), 5s);
  EXPECT_EQ(permission::poll_interval(PermissionState::granted), 30s);
  EXPECT_EQ(permission::poll_interval(PermissionState::unknown), 30s);
}

TEST(PermissionScript, IsThePublishingScriptWithTheNameJsonEncoded) {
  EXPECT_EQ(permission::permission_script(PermissionState::denied),
            "(function(p){ var d = window.__QUILLMORE_DESKTOP; if (d) d.notificationPermission = p; "
            "window.dispatchEvent(new CustomEvent('quillmore:notification-permission', { detail: { permission: p } })); "
            "})(\"denied\");");
}

// The shell, outside a bundle (the base) or in one (InABundle), with the title-bar accessory, the
// one-time request and the notification settings reset, and the settings' start recorded instead.
class PermissionTest : public DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    // A stepped clock: sleeps wait until the test advances it, so the 2 s, 5 s, 30 s and 700 ms
    // rules are checked without real waiting.
    clock = framework::headless::make_stepped_clock();
    centre().reset();
    // Reset so the one-time request can fire again in each test.
    permission::permission_requested = false;
    native::titlebar_action.reset_for_tests();
    native::reset_titlebar_accessory_for_tests();
    // Opened addresses are recorded, not started, for the whole test.
    pm::record_opened_addresses_for_tests(true);
    // Version 14, which selects the newer settings address.
    pm::set_operating_system_version({14, 0, 0});
  }
  void TearDown() override {
    DashboardTest::TearDown();
    // Reset after the base teardown; the version is restored because one test changes it.
    native::reset_titlebar_accessory_for_tests();
    native::titlebar_action.reset_for_tests();
    pm::record_opened_addresses_for_tests(false);
    pm::set_operating_system_version({14, 0, 0});
  }

  static pm::UNUserNotificationCenter& centre() { return pm::UNUserNotificationCenter::current(); }

  // Lets the system's answers reach the main thread and runs what they posted there.
  void settle() {
    // Lets the centre deliver its pending answers, which post work to the main thread;
    // `run_until_idle` then runs that work.
    centre().drain();
    ASSERT_TRUE(driver().run_until_idle());
  }

  // Real time, as a guard: waits until `count` sleeps of `duration` have begun on the clock.
  bool wait_for_sleeps(std::chrono::milliseconds duration, std::size_t count) const {
    return wait_until([&] {
      // Counts only sleeps equal to `duration` among every sleep the clock has seen.
      const auto sleeps = clock->sleeps();
      return std::size_t(std::count(sleeps.begin(), sleeps.end(), duration)) >= count;
    });
  }

  // Real time, as a guard: waits until the system has been asked `count` times in all.
  bool wait_for_requests(std::size_t count) const {
    // Counts authorization requests since the centre's last reset, as they arrive from another
    // thread.
    return wait_until([&] { return centre().authorization_requests().size() >= count; });
  }

  PermissionState stored() const { return state()->permission_state.get(); }
  std::optional<framework::TitlebarAccessorySpec> accessory() const { return driver_->window("main")->titlebar_accessory; }
  int accessory_sets() const { return driver_->window("main")->titlebar_accessory_sets; }

  // The status item's menu holds its permission item.
  bool permission_item_shown() const {
    const auto items = driver_->menu_items("notifications_off");
    // The newest `notifications_off` item, and only if it has a parent menu; an item not attached
    // to one counts as hidden.
    return !items.empty() && items.back().parent != 0;
  }

  // The permission scripts the main window ran, by the name each published.
  std::vector<std::string> published() const {
    std::vector<std::string> names;
    for (const auto& script : evaluated_in_main()) {
      for (auto state : {PermissionState::granted, PermissionState::default_, PermissionState::denied,
                         PermissionState::silent, PermissionState::unknown}) {
        // A script counts only if it equals the full script for some state; a script equal to the
        // `denied` one adds "denied", and other scripts are skipped.
        if (script == permission::permission_script(state)) names.emplace_back(permission::permission_name(state));
      }
    }
    return names;
  }

  std::vector<std::string> traced_states() const {
    std::vector<std::string> states;
    for (const auto& record : trace_records("permission")) {
      // Every permission trace record must come from the shell.
      EXPECT_EQ(record.at("src"), "shell");
      states.push_back(record.at("state").get<std::string>());
    }
    return states;
  }
};

class InABundlePermission : public InABundle<PermissionTest> {
 protected:
  // Starts the shell with the system's settings and lets the first read be applied.
  void launch_with(const pm::NotificationSettings& system) {
    // Set before launch, so the first read already sees these settings.
    centre().set_settings(system);
    // Tracing is on, so state changes can be read back through `traced_states`.
    launch_tracing();
    // The poll's first wait is chosen before the first read is applied.
    ASSERT_TRUE(wait_for_sleeps(30s, 1));
    settle();
  }
  // The system's settings change and a refresh (the window gaining focus) reads them.
  void change_to(const pm::NotificationSettings& system) {
    centre().set_settings(system);
    // Focus on the main window starts a refresh; settle applies its answer.
    driver().set_focus("main", true);
    settle();
  }
};

TEST_F(InABundlePermission, TheFirstDefaultIsShownEverywhereAndAsksTheSystemOnce2sLater) {
  CapturedLog log;
  launch_with(kNotAsked);
  EXPECT_EQ(stored(), PermissionState::default_);
  // Each change is logged with the new state and the one it replaced.
  EXPECT_TRUE(logged(log.text(), "INFO", kTarget, "notification permission: default (was unknown)")) << log.text();
  EXPECT_EQ(traced_states(), std::vector<std::string>{"default"});
  EXPECT_EQ(published(), std::vector<std::string>{"default"});
  EXPECT_EQ(accessory(), (framework::TitlebarAccessorySpec{"Notifications are off", "notifications-disabled-symbolic",
                                                            std::string(native::kTitlebarTooltip), true}));
  EXPECT_TRUE(permission_item_shown());

  // Not before the 2 s are over, then once.
  ASSERT_TRUE(wait_for_sleeps(2s, 1));
  clock->advance(1999ms);
  EXPECT_TRUE(centre().authorization_requests().empty());
  clock->advance(1ms);
  // The request is made from another thread, so its arrival is awaited in real time.
  ASSERT_TRUE(wait_for_requests(1));
  settle();
  // Still a single request, with the same value the later tests expect.
  EXPECT_EQ(centre().authorization_requests(), std::vector<unsigned>{7});
  // The system granted it; the answer led to a fresh read.
  EXPECT_EQ(stored(), PermissionState::granted);
  EXPECT_EQ(accessory(), std::nullopt);
  EXPECT_FALSE(permission_item_shown());

  // "default" again later in the run asks no more.
  change_to(kNotAsked);
  EXPECT_EQ(stored(), PermissionState::default_);
  // Advancing 2 s again asks nothing, since the one-time flag is already set.
  clock->advance(2s);
  settle();
  EXPECT_EQ(centre().authorization_requests(), std::vector<unsigned>{7});
  // Only changes are traced: default, then granted, then default once more.
  EXPECT_EQ(traced_states(), (std::vector<std::string>{"default", "granted", "default"}));
}

TEST_F(InABundlePermission, TheAccessoryIsBuiltWithTheSystemsCallsAndItsTargetIsDeclaredOnce) {
  launch_with(kDenied);
  const auto& shown = native::titlebar_accessory_slot();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->title, "Notifications are off");
  EXPECT_EQ(shown->view_controller->layout_attribute(), pm::kLayoutAttributeTrailing);
  auto view = shown->view_controller->view();
  ASSERT_TRUE(view);
  ASSERT_EQ(view->subviews().size(), 1u);
  auto button = std::dynamic_pointer_cast<pm::NSButton>(view->subviews()[0]);
  ASSERT_TRUE(button);
  EXPECT_EQ(button->title(), "Notifications are off");
  EXPECT_EQ(button->target(), shown->target);
  EXPECT_EQ(button->action(), "clicked:");
  EXPECT_EQ(button->control_size(), pm::ControlSize::small);
  ASSERT_TRUE(button->font());
  EXPECT_EQ(button->font()->point_size, 11);
  EXPECT_EQ(button->bezel_color(), pm::NSColor::systemOrangeColor());
  EXPECT_EQ(button->image(), pm::NSSymbolImage{"bell.slash.fill"});
  EXPECT_EQ(button->image_position(), 7);
  EXPECT_EQ(button->tool_tip().size(), 111u);
  EXPECT_EQ(button->autoresizing_mask(), 40u);
  EXPECT_EQ(button->frame().origin, (pm::NSPoint{0, 4}));
  // Four points of padding above and below the button (origin y 4, height + 8) and ten points of
  // extra width.
  EXPECT_EQ(view->frame(), (pm::NSRect{{0, 0}, {button->frame().size.width + 10, button->frame().size.height + 8}}));

  pm::Class* target = pm::object_getClass(shown->target);
  ASSERT_NE(target, nullptr);
  // The same class `declare_titlebar_badge_target` returns, so it is declared once.
  EXPECT_EQ(target, native::declare_titlebar_badge_target());
  EXPECT_EQ(target->name(), "QuillmoreTitlebarBadgeTarget");
  EXPECT_EQ(target->superclass(), pm::objc_getClass("NSObject"));
  EXPECT_TRUE(target->conforms_to(pm::objc_getProtocol("NSObject")));
  EXPECT_EQ(target->method_types("clicked:"), "v@:@");
}

TEST_F(InABundlePermission, WithoutTheSymbolTheButtonHasNoImage) {
  // Unknown only for the launch and restored at once, so the accessory is built without the
  // symbol.
  pm::set_system_symbol_known("bell.slash.fill", false);
  launch_with(kDenied);
  pm::set_system_symbol_known("bell.slash.fill", true);
  ASSERT_TRUE(accessory());
  EXPECT_EQ(accessory()->icon, "");
  auto button = pm::find_button(native::titlebar_accessory_slot()->view_controller->view());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->image(), std::nullopt);
  // With no image, the image position stays 0.
  EXPECT_EQ(button->image_position(), 0);
}

TEST_F(InABundlePermission, TheAccessoryIsReplacedWhenItsTitleChangesKeptWhenNotAndRemovedWhenGranted) {
  launch_with(kDenied);
  ASSERT_TRUE(accessory());
  EXPECT_EQ(accessory()->title, "Notifications are off");
  // Kept to show that a new title makes a new controller and takes this one out of the window.
  const auto first = native::titlebar_accessory_slot()->view_controller;

  change_to(kNoAlertStyle);  // "silent"
  EXPECT_EQ(stored(), PermissionState::silent);
  ASSERT_TRUE(accessory());
  EXPECT_EQ(accessory()->title, "Notification banners are off");
  EXPECT_EQ(first->parent(), nullptr);  // taken out of the window
  const auto second = native::titlebar_accessory_slot()->view_controller;
  EXPECT_NE(second, first);

  change_to(kDenied);
  const auto third = native::titlebar_accessory_slot()->view_controller;
  // Set count before the same-title change, to show that no new set follows.
  const int sets = accessory_sets();
  // `denied` and `default` share a title, so the existing controller is kept.
  change_to(kNotAsked);  // "default": the same title
  EXPECT_EQ(stored(), PermissionState::default_);
  EXPECT_EQ(native::titlebar_accessory_slot()->view_controller, third);
  EXPECT_EQ(accessory_sets(), sets);

  change_to(kGranted);
  EXPECT_EQ(accessory(), std::nullopt);
  // Granted removes the accessory from both the window and the slot.
  EXPECT_FALSE(native::titlebar_accessory_slot().has_value());
  EXPECT_EQ(third->parent(), nullptr);
  EXPECT_EQ(traced_states(), (std::vector<std::string>{"denied", "silent", "denied", "default", "granted"}));
}

TEST_F(InABundlePermission, ARefreshThatFindsTheStoredStateChangesNothing) {
  launch_with(kDenied);
  CapturedLog log;
  const auto scripts = evaluated_in_main().size();
  const int sets = accessory_sets();
  change_to(kDenied);
  // Denied with alerts disabled and no style still reduces to `denied`, so it is not a change.
  change_to(settings(pm::AuthorizationStatus::denied, pm::NotificationSetting::disabled, pm::AlertStyle::none));
  // The launch read plus the two refreshes.
  EXPECT_GE(centre().settings_queries(), 3u);
  EXPECT_EQ(log.text().find("notification permission:"), std::string::npos) << log.text();
  EXPECT_EQ(traced_states(), std::vector<std::string>{"denied"});
  EXPECT_EQ(evaluated_in_main().size(), scripts);
  EXPECT_EQ(accessory_sets(), sets);
}

TEST_F(InABundlePermission, TheButtonAsksAtOnceAndTheOneTimeRequestStillFollows) {
  launch_with(kNotAsked);
  // Refuse this time, so the click's answer shows whether the settings open.
  centre().set_authorization_answer(false);
  // The button asks the system right away, without waiting for the one-time request.
  ASSERT_TRUE(driver().click_titlebar_accessory("main"));
  EXPECT_EQ(centre().authorization_requests(), std::vector<unsigned>{7});
  settle();
  // Refused at once: the system did not ask, so the settings open.
  EXPECT_EQ(pm::opened_addresses(), std::vector<std::string>{kSettingsExtension});
  EXPECT_EQ(stored(), PermissionState::denied);

  ASSERT_TRUE(wait_for_sleeps(2s, 1));
  clock->advance(2s);
  ASSERT_TRUE(wait_for_requests(2));
  settle();
  // The one-time request still comes after its 2 s, as a second request.
  EXPECT_EQ(centre().authorization_requests(), (std::vector<unsigned>{7, 7}));
  EXPECT_EQ(pm::opened_addresses().size(), 1u);  // the one-time request opens nothing
}

TEST_F(InABundlePermission, ARefusalOpensTheSettingsOnlyWithin700msAndAGrantNever) {
  const struct {
    std::chrono::milliseconds answered_after;
    bool granted;
    bool opens;
  } cases[] = {{0ms, false, true}, {699ms, false, true}, {700ms, false, false}, {1500ms, false, false}, {0ms, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.answered_after.count() << " ms, granted " << c.granted);
    // A fresh shell and centre for each case, with the same setup and teardown as a single test.
    TearDown();
    SetUp();
    permission::permission_requested = true;  // the one-time request is not what this looks at
    launch_with(kNotAsked);
    centre().set_authorization_answer(c.granted);
    // Held: answers wait for `run_held_completions`, so the clock can move between the request and
    // its answer.
    centre().set_completion_mode(pm::UNUserNotificationCenter::CompletionMode::held);
    const auto answer = dashboard("enable_notifications");
    ASSERT_TRUE(answer.ok) << answer.error;
    // The command returns null at once, before the system answers.
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_TRUE(permission::permission_requested);
    // The answer's delay is measured on the stepped clock.
    clock->advance(c.answered_after);
    EXPECT_EQ(centre().run_held_completions(), 1u);  // the answer
    EXPECT_EQ(pm::opened_addresses().size(), c.opens ? 1u : 0u);
    // It led to a fresh read in every case.
    EXPECT_EQ(centre().run_held_completions(), 1u);
    // Back to delivery on the centre's own thread, the mode the next case's launch uses.
    centre().set_completion_mode(pm::UNUserNotificationCenter::CompletionMode::queue_thread);
  }
}

TEST_F(InABundlePermission, SilentShowsTheBannersButtonWhichOpensTheSettings) {
  launch_with(kNoAlertStyle);
  EXPECT_EQ(stored(), PermissionState::silent);
  ASSERT_TRUE(accessory());
  EXPECT_EQ(accessory()->title, "Notification banners are off");
  ASSERT_TRUE(driver().click_titlebar_accessory("main"));
  EXPECT_EQ(pm::opened_addresses(), std::vector<std::string>{kSettingsExtension});
  // In `silent`, the button only opens the settings and never asks the system.
  EXPECT_TRUE(centre().authorization_requests().empty());
}

TEST_F(InABundlePermission, ThePaneFollowsTheSystemVersionAndAFailedStartIsAWarning) {
  const struct {
    int major;
    std::string address;
  } cases[] = {{12, kSettingsPreference}, {13, kSettingsExtension}, {15, kSettingsExtension}};
  // Launched only so the shell's logger captures the lines checked below.
  launch();  // the shell's logger
  for (const auto& c : cases) {
    // Restarted for each case so the list holds only this case's address.
    pm::record_opened_addresses_for_tests(true);
    pm::set_operating_system_version({c.major, 0, 0});
    CapturedLog log;
    permission::open_notification_settings("com.vantorelle.quillmore.desktop");
    EXPECT_EQ(pm::opened_addresses(), std::vector<std::string>{c.address}) << c.major;
    EXPECT_TRUE(logged(log.text(), "DEBUG", kTarget, "opening the notification settings: " + c.address)) << log.text();
  }
  // The second argument makes the next start fail with that message, which is logged as a warning.
  pm::record_opened_addresses_for_tests(true, "No such file or directory");
  CapturedLog log;
  permission::open_notification_settings("com.vantorelle.quillmore.desktop");
  EXPECT_TRUE(logged(log.text(), "WARN", kTarget, "cannot open the notification settings: No such file or directory"))
      << log.text();
}

TEST_F(InABundlePermission, TheCommandAnswersTheStateKnownBeforeItsOwnRefresh) {
  // Set so the one-time request cannot run during this test.
  permission::permission_requested = true;
  launch_with(kNotAsked);
  // The system changes without a refresh yet, so the state known to the shell is still `default`.
  centre().set_settings(kDenied);
  const auto before = centre().settings_queries();
  const auto answer = dashboard("notification_permission");
  ASSERT_TRUE(answer.ok) << answer.error;
  // The command answers the state known before its own read, and that read follows.
  EXPECT_EQ(answer.value, "default");
  EXPECT_EQ(centre().settings_queries(), before + 1);
  settle();
  EXPECT_EQ(stored(), PermissionState::denied);
  EXPECT_EQ(dashboard("notification_permission").value, "denied");
}

TEST_F(InABundlePermission, ThePollWaitsFiveSecondsWhileOffAndThirtyOtherwiseChosenBeforeEachSleep) {
  // Denied, so the wait chosen after the first read is 5 s.
  launch_with(kDenied);  // the poll chose its first wait while the state was still unknown
  // The poll's waits among the others on the clock (the update loop's hours).
  auto sleeps_since = [&](std::size_t from) {
    const auto all = clock->sleeps();
    std::vector<std::chrono::milliseconds> polls(all.begin() + std::ptrdiff_t(from), all.end());
    // Only the poll's 5 s and 30 s waits are kept, which drops the update loop's longer waits.
    std::erase_if(polls, [](std::chrono::milliseconds wait) { return wait != 5s && wait != 30s; });
    return polls;
  };
  auto waits_for = [&](std::chrono::milliseconds wait) {
    const auto from = clock->sleeps().size();
    const auto queries = centre().settings_queries();
    // Ends the current wait; the poll then reads the settings once and chooses its next wait.
    clock->advance(wait);
    // The poll read the settings and went to sleep again.
    wait_until([&] { return !sleeps_since(from).empty(); });
    // Exactly one settings read per poll turn.
    EXPECT_EQ(centre().settings_queries(), queries + 1);
    return sleeps_since(from);
  };
  using Waits = std::vector<std::chrono::milliseconds>;
  // After the first 30 s wait, the stored `denied` gives a 5 s wait.
  EXPECT_EQ(waits_for(30s), Waits{5s});
  settle();
  centre().set_settings(kGranted);
  // Read now, applied later: the next wait is chosen from the state known before the answer.
  EXPECT_EQ(waits_for(5s), Waits{5s});
  settle();
  EXPECT_EQ(stored(), PermissionState::granted);
  // Once `granted` is stored, the next wait is 30 s.
  EXPECT_EQ(waits_for(5s), Waits{30s});
}

TEST_F(PermissionTest, OutsideABundleTheStateStaysUnknownAndTheButtonIsNeverShown) {
  CapturedLog log;
  launch_tracing();
  ASSERT_TRUE(driver().run_until_idle());
  driver().set_focus("main", true);
  ASSERT_TRUE(driver().run_until_idle());
  EXPECT_EQ(stored(), PermissionState::unknown);
  // The command answers "unknown" outside a bundle too.
  EXPECT_EQ(dashboard("notification_permission").value, "unknown");
  EXPECT_EQ(accessory(), std::nullopt);
  EXPECT_EQ(driver().window("main")->titlebar_accessory_sets, 0);
  EXPECT_TRUE(published().empty());
  EXPECT_TRUE(traced_states().empty());
  EXPECT_EQ(log.text().find("notification permission:"), std::string::npos);

  ASSERT_TRUE(dashboard("enable_notifications").ok);
  // Outside a bundle, enabling only opens the settings, at the address version 14 selects.
  EXPECT_EQ(pm::opened_addresses(), std::vector<std::string>{kSettingsExtension});
  EXPECT_TRUE(centre().authorization_requests().empty());
}

// A page that asks again and again while the settings program is still coming up starts it once.
TEST_F(PermissionTest, RequestsWhileTheSettingsAreStartingStartThemOnce) {
  launch_tracing();
  ASSERT_TRUE(driver().run_until_idle());
  // Three hundred requests in a row start the settings program once.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(dashboard("enable_notifications").ok);
  EXPECT_EQ(pm::opened_addresses(), std::vector<std::string>{kSettingsExtension});
  // 4999 ms later a request still opens nothing; the new start happens at 5000 ms.
  clock->advance(4999ms);
  ASSERT_TRUE(dashboard("enable_notifications").ok);
  EXPECT_EQ(pm::opened_addresses().size(), 1u);
  // Long enough for the first to be up: a new request is the user's, and it is started again.
  clock->advance(1ms);
  ASSERT_TRUE(dashboard("enable_notifications").ok);
  EXPECT_EQ(pm::opened_addresses().size(), 2u);
}

}  // namespace
}  // namespace quillmore::testing
