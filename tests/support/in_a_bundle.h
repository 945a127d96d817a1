#pragma once
// A shell test run as an installed application: the stand-in's main bundle has the identifier, so
// notifications go to its notification centre, which starts and ends each test empty. Notifications
// start allowed, so that the first permission read changes nothing the test looks at (no one-time
// request, no title-bar warning); a test of the permission sets what the system reports.

#include <optional>

#include "native/notification_click.h"
#include "platform/macos/foundation.h"
#include "platform/macos/notification_center.h"

namespace quillmore::testing {

template <typename Base>
class InABundle : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    centre().reset();
    centre().set_settings({.authorization_status = platform::macos::AuthorizationStatus::authorized,
                           .alert_setting = platform::macos::NotificationSetting::enabled,
                           .alert_style = platform::macos::AlertStyle::banner});
    platform::macos::set_main_bundle_identifier("com.vantorelle.quillmore.desktop");
  }
  void TearDown() override {
    platform::macos::set_main_bundle_identifier(std::nullopt);
    native::click_handler.reset_for_tests();
    centre().reset();
    Base::TearDown();
  }
  static platform::macos::UNUserNotificationCenter& centre() {
    return platform::macos::UNUserNotificationCenter::current();
  }
};

}  // namespace quillmore::testing
