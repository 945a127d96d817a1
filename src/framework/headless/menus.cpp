// The headless backend's menus. The framework keeps the menus; here they can only fail, as a
// desktop may. The About dialogs are what the platform showed of them.

#include "framework/headless/backend.h"

namespace quillmore::framework::headless {

base::Status HeadlessBackend::create_menu_item(MenuItemId, const MenuItemSpec&) { return model_op("create_menu_item"); }
base::Status HeadlessBackend::create_menu(MenuId, const std::vector<MenuItemId>&) { return model_op("create_menu"); }
base::Status HeadlessBackend::menu_insert(MenuId, MenuItemId, std::size_t) { return model_op("menu_insert"); }
base::Status HeadlessBackend::menu_remove(MenuId, MenuItemId) { return model_op("menu_remove"); }
base::Status HeadlessBackend::menu_item_set_text(MenuItemId, const std::string&) { return model_op("menu_item_set_text"); }
base::Status HeadlessBackend::menu_item_set_enabled(MenuItemId, bool) { return model_op("menu_item_set_enabled"); }
base::Status HeadlessBackend::menu_item_set_checked(MenuItemId, bool) { return model_op("menu_item_set_checked"); }
base::Status HeadlessBackend::set_app_menu(MenuId) { return model_op("set_app_menu"); }

base::Status HeadlessBackend::show_about(WindowId, const AboutMetadata& about) {
  std::lock_guard lock(mutex_);
  if (auto e = injected_locked("show_about")) return *e;
  abouts_.push_back(about);
  return {};
}

}  // namespace quillmore::framework::headless
