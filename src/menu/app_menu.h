#pragma once
// The application menu and the one menu-event handler of both menus: the menu bar's and the status
// item's carry the same identifiers for the same actions. Log records carry the target
// quillmore_desktop_lib::menu.

#include <string>

#include "base/result.h"
#include "framework/app.h"

namespace quillmore::menu {

// What the About item shows: the product name, the version, the maker's notice and the website.
framework::AboutMetadata about_metadata(const std::string& product_name, const std::string& version);

// Builds the application menu, installs it and attaches menu_event_handler; the `autostart` check
// item goes to AppState's autostart_items. Any failure is setup's failure.
base::Status build_app_menu(const framework::AppHandle& app);

// Carries out the item `item_id` of either menu; an identifier of no item does nothing.
void menu_event_handler(const framework::AppHandle& app, const std::string& item_id);

}  // namespace quillmore::menu
