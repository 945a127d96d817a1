#pragma once
// The notification permission: reading it and keeping it current.

#include <string>

#include "framework/app.h"
#include "permission/permission_state.h"

namespace quillmore::permission {

// Starts a read of the system's notification settings; returns at once.
void refresh_permission(const framework::AppHandle& app);

// The body of the poll thread.
void permission_poll_loop(framework::AppHandle app);

// The state stored now ("unknown" before AppState exists).
PermissionState current_permission(const framework::AppHandle& app);

// Asks for permission when the user was never asked, else opens the notification settings.
void enable_notifications(const framework::AppHandle& app);

// Opens the desktop's notification settings for the application `identifier`. Any thread.
void open_notification_settings(const std::string& identifier);

// Tells the page in the main window the stored state.
void publish_permission(const framework::AppHandle& app);

// The script that publishes `state` to a page (permission_script.js with the name JSON-encoded): it
// sets the bootstrap global's `notificationPermission` and fires `quillmore:notification-permission`.
std::string permission_script(PermissionState state);

}  // namespace quillmore::permission
