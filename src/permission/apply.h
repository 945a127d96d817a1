#pragma once
// Applying a newly read state, and the one-time permission request that the first "default" starts.

#include <optional>
#include <string>

#include "framework/app.h"
#include "permission/permission_state.h"

namespace quillmore::permission {

// Main thread only (reached by posting). Stores the state; on a change: the log line, the trace
// record, the title-bar accessory, the status item, the page, and for the first "default" of the
// run the one-time request 2 s later.
void apply_permission(const framework::AppHandle& app, PermissionState state);

// The title-bar accessory's title for a state; none for "granted" and "unknown".
std::optional<std::string> titlebar_title(PermissionState state);

// The body of the one-time request thread: waits 2 s, then asks the system once.
void auto_request_permission(framework::AppHandle app);

}  // namespace quillmore::permission
