#pragma once
// The notification permission: reading it, applying what was read, publishing it to the page and
// the one-time request that the first "default" of a run starts.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "state/permission_state.h"

namespace quillmore::permission {

inline constexpr std::string_view kTarget = "quillmore_desktop_lib::permission";

// The stored state is kept in state/, beside AppState.
using state::permission_name;
using state::PermissionState;

// Whether the notification permission was already requested in this run.
extern std::atomic<bool> permission_requested;

// Starts a read of the system's notification settings; returns at once.
void refresh_permission(const framework::AppHandle& app);

// Main thread only (reached by posting). Stores the state; on a change: the log line, the trace
// record, the title-bar accessory, the status item, the page, and for the first "default" of the
// run the one-time request 2 s later.
void apply_permission(const framework::AppHandle& app, PermissionState state);

// The title-bar accessory's title for a state; none for "granted" and "unknown".
std::optional<std::string> titlebar_title(PermissionState state);

// The body of the one-time request thread: waits 2 s, then asks the system once.
void auto_request_permission(framework::AppHandle app);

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
