#pragma once
// What the desktop allows the application's notifications, read as the notification centre's
// settings in an installed copy:
//
// - the desktop's notification service present (org.freedesktop.Notifications owned on the session
//   bus): authorized, with banners; no service (or no bus): denied;
// - where GNOME's per-application notification settings exist (the relocatable schema
//   "org.gnome.desktop.notifications.application" at
//   /org/gnome/desktop/notifications/application/<desktop entry>/), "enable" false means denied
//   and "show-banners" false means allowed without banners (the alert setting disabled).
//
// The desktop asks nobody for permission: a request is granted exactly when the service is there.

#include <optional>
#include <string>

#include "platform/macos/notification_center.h"

namespace quillmore::platform::macos {

// The per-application switches, when the desktop keeps them.
struct ApplicationNotificationSwitches {
  bool enable = true;
  bool show_banners = true;
  friend bool operator==(const ApplicationNotificationSwitches&, const ApplicationNotificationSwitches&) = default;
};

// The settings that the service's presence and the switches give.
NotificationSettings desktop_notification_settings(bool service_present,
                                                   const std::optional<ApplicationNotificationSwitches>& switches);

// The GSettings path of the application's settings: the desktop entry in lower case, every
// character other than a letter, a digit or "-" replaced by "-".
std::string application_settings_path(const std::string& desktop_entry);

class DesktopNotificationSettings final : public NotificationSettingsSource {
 public:
  // `bus_address` empty: the session bus.
  DesktopNotificationSettings(std::string desktop_entry, std::string bus_address = "");

  // Blocking reads: the centre calls them on its queue thread.
  NotificationSettings read() override;
  bool authorize() override;

  // Whether the bus has an owner of org.freedesktop.Notifications.
  bool service_present() const;
  // The desktop's switches for the application; nothing where the schema is not installed.
  std::optional<ApplicationNotificationSwitches> switches() const;

 private:
  std::string desktop_entry_;
  std::string bus_address_;
};

}  // namespace quillmore::platform::macos
