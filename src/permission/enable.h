#pragma once
// Switching notifications on: asking the system once when the user was never asked, else opening
// the system's notification settings, which is where the application's settings are kept.

#include <string>
#include <string_view>

namespace quillmore::permission {

// The notification pane of System Settings: "com.apple.Notifications-Settings.extension" from
// system version 13 on, "com.apple.preference.notifications" before.
std::string_view notification_settings_pane(int major_version);

// "x-apple.systempreferences:<pane>?id=<identifier>"
std::string notification_settings_address(std::string_view pane, std::string_view identifier);

}  // namespace quillmore::permission
