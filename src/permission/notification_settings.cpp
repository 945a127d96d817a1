/*
 * Builds the address of the system's notification settings for an application identifier, with the
 * pane chosen by the system's major version, and opens it.
 */
#include "permission/notification_settings.h"

#include <fmt/format.h>

#include "log/log.h"
#include "permission/log_target.h"
#include "permission/permission.h"
#include "platform/macos/foundation.h"
#include "platform/macos/open_command.h"

namespace quillmore::permission {

// Version 13 and later, e.g. 14, use the extension name; 12 and earlier use the preference pane.
std::string_view notification_settings_pane(int major_version) {
  return major_version >= 13 ? "com.apple.Notifications-Settings.extension" : "com.apple.preference.notifications";
}

// Pane "com.apple.preference.notifications" and identifier "x" give
// "x-apple.systempreferences:com.apple.preference.notifications?id=x"; the identifier goes in
// unescaped.
std::string notification_settings_address(std::string_view pane, std::string_view identifier) {
  return fmt::format("x-apple.systempreferences:{}?id={}", pane, identifier);
}

void open_notification_settings(const std::string& identifier) {
  const auto pane = notification_settings_pane(platform::macos::operating_system_version().major);
  const std::string address = notification_settings_address(pane, identifier);
  log::debug(kTarget, "opening the notification settings: {}", address);
  // Started, not waited for.
  if (auto opened = platform::macos::open_address(address); !opened) {
    // A failure is only logged; the caller learns nothing of it.
    log::warn(kTarget, "cannot open the notification settings: {}", opened.error());
  }
}

}  // namespace quillmore::permission
