#pragma once
// Menus: plain, check, standard ("predefined") and separator items, submenus and menus, used for
// the application menu and for the status item's menu. Items are built once and then changed
// through their handles from any thread; changes made off the main thread wait for it. The
// framework keeps every item and menu; the backends only show them.
//
// Menu events reach the one application-wide listener (AppHandle::on_menu_event) with the id that
// the item was built with. Standard items produce no event: the framework carries them out (Quit
// exits with 0, Close Window asks the window to close, Minimize, Maximize and Full Screen act on the
// focused window, Hide hides the application, About shows the dialog), and the edit items are the
// toolkit's own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/types.h"

namespace quillmore::framework {

class AppHandle;
namespace detail {
struct AppCore;
}

// A keyboard shortcut written as text, "CmdOrCtrl+Shift+H": modifiers, then one key, joined by
// "+". "CmdOrCtrl" is Command on macOS and Control elsewhere.
struct Accelerator {
  bool cmd_or_ctrl = false;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;   // "Q", ",", "=", "-", "0", "F5", ...
  std::string text;  // as written

  // Fails on an unknown modifier, a missing key or more than one key.
  static base::Result<Accelerator> parse(std::string_view text);
};

enum class MenuItemKind { plain, check, predefined, submenu };

enum class PredefinedKind {
  about,
  separator,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  minimize,
  maximize,
  fullscreen,
  close_window,
  hide,
  hide_others,
  show_all,
  services,
  quit,
};

// What the standard About item shows. Unset fields are left to the platform.
struct AboutMetadata {
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> short_version;
  std::vector<std::string> authors;
  std::optional<std::string> comments;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> website;
  std::optional<std::string> website_label;
  std::optional<std::string> credits;
  std::optional<Image> icon;
};

// Everything an item is built with; the backends receive it whole.
struct MenuItemSpec {
  MenuItemKind kind = MenuItemKind::plain;
  std::string id;  // the id menu events carry; empty for standard items
  std::string text;
  bool enabled = true;
  bool checked = false;  // check items
  std::optional<Accelerator> accelerator;
  PredefinedKind predefined = PredefinedKind::separator;  // standard items
  std::optional<AboutMetadata> about;                     // the About item
  MenuId submenu = 0;                                     // submenu items: their menu
};

class Menu;

// A handle of any item: plain, check, standard, separator or submenu.
class MenuItem {
 public:
  MenuItem(std::shared_ptr<detail::AppCore> core, MenuItemId native, MenuItemSpec spec);

  MenuItemId native_id() const { return native_; }
  const std::string& id() const { return id_; }
  MenuItemKind kind() const { return kind_; }

  base::Status set_text(std::string text) const;    // GTK: gtk_menu_item_set_label
  base::Status set_enabled(bool enabled) const;     // GTK: gtk_widget_set_sensitive
  base::Status set_checked(bool checked) const;     // GTK: gtk_check_menu_item_set_active; check items only
  base::Result<std::string> text() const;
  base::Result<bool> is_enabled() const;
  base::Result<bool> is_checked() const;  // check items only
  // A submenu item's menu.
  std::optional<Menu> submenu() const;

  friend bool operator==(const MenuItem& a, const MenuItem& b) { return a.native_ == b.native_; }

 private:
  std::shared_ptr<detail::AppCore> core_;
  MenuItemId native_;
  std::string id_;
  MenuItemKind kind_;
};

class Menu {
 public:
  Menu(std::shared_ptr<detail::AppCore> core, MenuId native);

  MenuId native_id() const { return native_; }

  base::Status append(const MenuItem& item) const;  // GTK: gtk_menu_shell_append
  // 0 is the top; a position past the end appends.
  base::Status insert(const MenuItem& item, std::size_t position) const;  // GTK: gtk_menu_shell_insert
  // Fails when the item is not in this menu.
  base::Status remove(const MenuItem& item) const;  // GTK: gtk_container_remove
  base::Result<std::vector<MenuItem>> items() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  MenuId native_;
};

// Item builders. build() creates the native item on the main thread (waiting for it when called
// elsewhere); a malformed accelerator or a backend failure is an error.
class MenuItemBuilder {
 public:
  MenuItemBuilder(std::string id, std::string text);
  MenuItemBuilder& enabled(bool enabled);
  MenuItemBuilder& accelerator(std::string accelerator);
  base::Result<MenuItem> build(const AppHandle& app) const;

 private:
  MenuItemSpec spec_;
  std::optional<std::string> accelerator_;
};

class CheckMenuItemBuilder {
 public:
  CheckMenuItemBuilder(std::string id, std::string text);
  CheckMenuItemBuilder& enabled(bool enabled);
  CheckMenuItemBuilder& checked(bool checked);
  CheckMenuItemBuilder& accelerator(std::string accelerator);
  base::Result<MenuItem> build(const AppHandle& app) const;

 private:
  MenuItemSpec spec_;
  std::optional<std::string> accelerator_;
};

// Standard items keep the platform's labels and shortcuts unless `text` is given.
base::Result<MenuItem> predefined_item(const AppHandle& app, PredefinedKind kind, std::optional<std::string> text = std::nullopt);
base::Result<MenuItem> about_item(const AppHandle& app, std::optional<std::string> text, AboutMetadata metadata);
base::Result<MenuItem> separator(const AppHandle& app);

class SubmenuBuilder {
 public:
  explicit SubmenuBuilder(std::string text);
  SubmenuBuilder& enabled(bool enabled);
  SubmenuBuilder& item(MenuItem item);
  SubmenuBuilder& items(std::vector<MenuItem> items);
  base::Result<MenuItem> build(const AppHandle& app) const;

 private:
  std::string text_;
  bool enabled_ = true;
  std::vector<MenuItem> items_;
};

class MenuBuilder {
 public:
  MenuBuilder& item(MenuItem item);
  MenuBuilder& items(std::vector<MenuItem> items);
  base::Result<Menu> build(const AppHandle& app) const;

 private:
  std::vector<MenuItem> items_;
};

}  // namespace quillmore::framework
