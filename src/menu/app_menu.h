#pragma once
// The application menu and the one menu-event handler of both menus.

#include <string>

#include "base/result.h"
#include "framework/app.h"

namespace quillmore::menu {

// What the About item shows.
framework::AboutMetadata about_metadata(const std::string& product_name, const std::string& version);

// The "Start at Login" check item `autostart`, checked when launch at login is on; the caller
// adds it to AppState's autostart_items.
base::Result<framework::MenuItem> autostart_menu_item(const framework::AppHandle& app);

// Builds the application menu, installs it and attaches menu_event_handler; the `autostart` check
// item goes to AppState's autostart_items. Any failure is setup's failure.
base::Status build_app_menu(const framework::AppHandle& app);

void menu_event_handler(const framework::AppHandle& app, const std::string& item_id);

}  // namespace quillmore::menu
