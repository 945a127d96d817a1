#pragma once
// The notification permission: reading it and keeping it current.

#include "framework/app.h"

namespace quillmore::permission {

// Starts a read of the system's notification settings; returns at once.
void refresh_permission(const framework::AppHandle& app);

// The body of the poll thread.
void permission_poll_loop(framework::AppHandle app);

}  // namespace quillmore::permission
