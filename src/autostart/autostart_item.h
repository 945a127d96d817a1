#pragma once
// The "Start at Login" check item that the application menu and the status item's menu both carry.

#include "base/result.h"
#include "framework/app.h"

namespace quillmore::autostart {

// Whether launch at login is on; a query that fails counts as off.
bool autostart_enabled(const framework::AppHandle& app);

// The "Start at Login" check item `autostart`, checked when launch at login is on; the caller
// adds it to AppState's autostart_items.
base::Result<framework::MenuItem> autostart_menu_item(const framework::AppHandle& app);

}  // namespace quillmore::autostart
