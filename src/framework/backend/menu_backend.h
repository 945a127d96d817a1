#pragma once
// Menus: their items, the application menu and the standard About item's dialog. Beside each
// operation: what it maps to on the real desktop.

#include <cstddef>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/menu.h"
#include "framework/types.h"

namespace quillmore::framework {

class MenuBackend {
 public:
  virtual ~MenuBackend() = default;

  // Each call comes once the framework's model holds the change, so that a backend redrawing a
  // menu from it (menu_entries, menu_item) finds it there; an error makes the framework undo it.
  virtual base::Status create_menu_item(MenuItemId id, const MenuItemSpec& spec) = 0;  // gtk_menu_item_new_with_mnemonic / gtk_check_menu_item_new / gtk_separator_menu_item_new, gtk_widget_add_accelerator
  virtual base::Status create_menu(MenuId id, const std::vector<MenuItemId>& items) = 0;  // gtk_menu_new + gtk_menu_shell_append
  virtual base::Status menu_insert(MenuId menu, MenuItemId item, std::size_t position) = 0;  // gtk_menu_shell_insert
  virtual base::Status menu_remove(MenuId menu, MenuItemId item) = 0;                       // gtk_container_remove
  virtual base::Status menu_item_set_text(MenuItemId item, const std::string& text) = 0;    // gtk_menu_item_set_label
  virtual base::Status menu_item_set_enabled(MenuItemId item, bool enabled) = 0;            // gtk_widget_set_sensitive
  virtual base::Status menu_item_set_checked(MenuItemId item, bool checked) = 0;            // gtk_check_menu_item_set_active (without a menu event)
  // Installs the application menu (GTK: a GtkMenuBar at the top of every window).
  virtual base::Status set_app_menu(MenuId menu) = 0;
  // The standard About item's dialog, over `parent` when it is a window (0: none).
  virtual base::Status show_about(WindowId parent, const AboutMetadata& about) = 0;  // gtk_about_dialog_new, non-modal
};

}  // namespace quillmore::framework
