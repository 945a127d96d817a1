#include "menu/app_menu.h"

namespace quillmore::menu {

framework::AboutMetadata about_metadata(const std::string& product_name, const std::string& version) {
  framework::AboutMetadata about;
  about.name = product_name;
  about.version = version;
  // filled in with the application menu
  return about;
}

base::Result<framework::MenuItem> autostart_menu_item(const framework::AppHandle& app) {
  // filled in with the application menu
  return framework::CheckMenuItemBuilder("autostart", "Start at Login").build(app);
}

base::Status build_app_menu(const framework::AppHandle&) {
  // filled in with the application menu
  return {};
}

void menu_event_handler(const framework::AppHandle&, const std::string&) {
  // filled in with the application menu
}

}  // namespace quillmore::menu
