// An installed copy's notification settings as the desktop gives them: the notification service on
// the bus, GNOME's per-application switches, and what asking for permission answers; and the
// notification settings that "/usr/bin/open" stands for.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "support/fake_notification_service.h"
#include "platform/macos/desktop_notification_settings.h"
#include "platform/macos/open_command.h"

namespace quillmore::testing {
namespace {

using namespace platform::macos;

// The settings store of this process alone, before anything reads settings: the tests write to it.
const bool memory_settings = setenv("GSETTINGS_BACKEND", "memory", 1) == 0;

TEST(DesktopNotificationSettings, TheServiceAndTheSwitchesGiveTheSettings) {
  // Each case gives whether the service is on the bus and GNOME's switches, if any, and the
  // expected verdicts. Without the service, the status is always denied. With it, a false first
  // switch means denied, and alerts are disabled only in the case {true, false}. The style is
  // banner throughout.
  const struct {
    bool service;
    std::optional<ApplicationNotificationSwitches> switches;
    AuthorizationStatus status;
    NotificationSetting alerts;
  } cases[] = {
      {false, std::nullopt, AuthorizationStatus::denied, NotificationSetting::enabled},
      {false, ApplicationNotificationSwitches{true, true}, AuthorizationStatus::denied, NotificationSetting::enabled},
      {true, std::nullopt, AuthorizationStatus::authorized, NotificationSetting::enabled},
      {true, ApplicationNotificationSwitches{true, true}, AuthorizationStatus::authorized, NotificationSetting::enabled},
      {true, ApplicationNotificationSwitches{false, true}, AuthorizationStatus::denied, NotificationSetting::enabled},
      {true, ApplicationNotificationSwitches{true, false}, AuthorizationStatus::authorized, NotificationSetting::disabled},
      {true, ApplicationNotificationSwitches{false, false}, AuthorizationStatus::denied, NotificationSetting::enabled},
  };
  for (const auto& c : cases) {
    const auto settings = desktop_notification_settings(c.service, c.switches);
    // The message prints the service flag and whether switches were given, so the failing case can
    // be told apart.
    EXPECT_EQ(settings.authorization_status, c.status) << c.service << " " << c.switches.has_value();
    EXPECT_EQ(settings.alert_setting, c.alerts) << c.service << " " << c.switches.has_value();
    EXPECT_EQ(settings.alert_style, AlertStyle::banner);
  }
}

// The path segment is the desktop entry lowercased, with dots and underscores turned into hyphens:
// "com.Vantorelle.Quillmore_Desktop" becomes "com-vantorelle-quillmore-desktop". The trailing
// slash is required for the path of a relocatable GSettings schema.
TEST(DesktopNotificationSettings, TheApplicationsSettingsPathIsItsCanonicalDesktopEntry) {
  EXPECT_EQ(application_settings_path("quillmore"), "/org/gnome/desktop/notifications/application/quillmore/");
  EXPECT_EQ(application_settings_path("com.Vantorelle.Quillmore_Desktop"),
            "/org/gnome/desktop/notifications/application/com-vantorelle-quillmore-desktop/");
}

TEST(DesktopNotificationSettings, TheServiceOnTheBusMeansAllowedAndGrantedWithoutItDenied) {
  // The bus belongs to this test alone, so only the fake service started below can make the
  // service present.
  PrivateBus bus;
  DesktopNotificationSettings desktop("quillmore", bus.address());
  EXPECT_FALSE(desktop.service_present());
  // With no service present, read() reports denied and authorize() answers false.
  EXPECT_EQ(desktop.read().authorization_status, AuthorizationStatus::denied);
  EXPECT_FALSE(desktop.authorize());
  {
    FakeNotificationService service(bus);
    EXPECT_TRUE(desktop.service_present());
    EXPECT_TRUE(desktop.authorize());
    // The centre reads it on its own thread.
    UNUserNotificationCenter center;
    // The centre gets its own settings object on the same bus. The promises let the test wait for
    // completions that run on the centre's thread.
    center.set_settings_source(std::make_shared<DesktopNotificationSettings>("quillmore", bus.address()));
    std::promise<NotificationSettings> read;
    center.get_notification_settings([&](NotificationSettings settings) { read.set_value(settings); });
    EXPECT_EQ(read.get_future().get().authorization_status, AuthorizationStatus::authorized);
    std::promise<bool> granted;
    // 7 is the same mask as badge, sound and alert together, as the notification centre's own test
    // records.
    center.request_authorization(7, [&](bool answer, std::optional<NSError>) { granted.set_value(answer); });
    EXPECT_TRUE(granted.get_future().get());
  }
  EXPECT_FALSE(desktop.service_present());
  // An address whose socket does not exist counts as no service; it does not fail.
  EXPECT_FALSE(DesktopNotificationSettings("quillmore", "unix:path=/nonexistent/quillmore-bus").service_present());
}

TEST(DesktopNotificationSettings, GnomesSwitchesForTheApplicationAreRead) {
  // The lookup searches parent sources too. Without GNOME's schemas, the test is skipped, not
  // failed.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications.application", TRUE) : nullptr;
  if (!schema) GTEST_SKIP() << "GNOME's notification schemas are not installed";
  // The setenv at namespace scope must have succeeded before anything read settings. Only then do
  // these writes go to this process's memory store and never to the user's real settings.
  ASSERT_TRUE(memory_settings);
  // The schema is relocatable and is bound here at the application's path. Both this object and
  // desktop read the same memory store.
  GSettings* settings = g_settings_new_full(schema, nullptr, application_settings_path("quillmore").c_str());
  // g_settings_new_full keeps its own reference to the schema, so this one can be dropped.
  g_settings_schema_unref(schema);
  // The bus address is unreachable on purpose: reading the switches does not need the notification
  // service.
  DesktopNotificationSettings desktop("quillmore", "unix:path=/nonexistent/quillmore-bus");
  // Before any write, both keys read true.
  EXPECT_EQ(desktop.switches(), (std::optional<ApplicationNotificationSwitches>{{true, true}}));
  // Each switches() call reads the current values, so writes made after desktop was constructed
  // are seen.
  ASSERT_TRUE(g_settings_set_boolean(settings, "show-banners", FALSE));
  auto read = desktop.switches();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->enable);
  EXPECT_FALSE(read->show_banners);
  ASSERT_TRUE(g_settings_set_boolean(settings, "enable", FALSE));
  EXPECT_FALSE(desktop.switches()->enable);
  g_object_unref(settings);
}

TEST(OpenCommand, OnlyTheNotificationPanesOpenAnythingAndTestsSeeTheAddresses) {
  // With recording off, a web address and a preference pane other than the notification one are
  // both refused.
  record_opened_addresses_for_tests(false);
  EXPECT_FALSE(open_address("https://example.com/"));
  EXPECT_FALSE(open_address("x-apple.systempreferences:com.apple.preference.security?id=x"));
  // With recording on, a notification pane address is accepted and kept for opened_addresses().
  record_opened_addresses_for_tests(true);
  EXPECT_TRUE(open_address("x-apple.systempreferences:com.apple.preference.notifications?id=a"));
  EXPECT_EQ(opened_addresses(), std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.notifications?id=a"});
  // A failure text makes open_address fail with exactly that message, here for the other form of
  // the notification pane address. The last call turns recording off, so later tests start from
  // the default.
  record_opened_addresses_for_tests(true, "cannot start");
  auto failed = open_address("x-apple.systempreferences:com.apple.Notifications-Settings.extension?id=a");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cannot start");
  record_opened_addresses_for_tests(false);
}

}  // namespace
}  // namespace quillmore::testing
