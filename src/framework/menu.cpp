#include "framework/menu.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "base/text.h"
#include "framework/app_core.h"
#include "framework/standard_items.h"

namespace quillmore::framework {

// --- Accelerator ---------------------------------------------------------------------------------

namespace {

bool valid_key(std::string_view key) {
  if (key.size() == 1) return std::isgraph(static_cast<unsigned char>(key[0])) != 0;
  static constexpr std::array<std::string_view, 20> named{"Space", "Tab", "Enter", "Return", "Escape", "Backspace",
                                                          "Delete", "Up", "Down", "Left", "Right", "Home", "End",
                                                          "PageUp", "PageDown", "Insert", "Plus", "Minus", "Comma",
                                                          "Period"};
  if (std::find(named.begin(), named.end(), key) != named.end()) return true;
  // F1 to F24
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 24;
  }
  return false;
}

}  // namespace

base::Result<Accelerator> Accelerator::parse(std::string_view text) {
  Accelerator acc;
  acc.text = std::string(text);
  // The last part is the key, so that "CmdOrCtrl++" does not exist and "CmdOrCtrl+=" does.
  std::size_t last_plus = text.rfind('+');
  if (text.empty() || last_plus == text.size() - 1) return base::error(fmt::format("accelerator `{}` has no key", text));
  std::string_view key = last_plus == std::string_view::npos ? text : text.substr(last_plus + 1);
  std::string_view modifiers = last_plus == std::string_view::npos ? std::string_view{} : text.substr(0, last_plus);
  std::size_t start = 0;
  while (!modifiers.empty()) {
    std::size_t plus = modifiers.find('+', start);
    std::string part =
        base::ascii_lower(modifiers.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (part == "cmdorctrl" || part == "commandorcontrol") {
      acc.cmd_or_ctrl = true;
    } else if (part == "ctrl" || part == "control") {
      acc.ctrl = true;
    } else if (part == "shift") {
      acc.shift = true;
    } else if (part == "alt" || part == "option") {
      acc.alt = true;
    } else if (part == "super" || part == "cmd" || part == "command" || part == "meta") {
      acc.super = true;
    } else {
      return base::error(fmt::format("accelerator `{}` has an unknown modifier `{}`", text, part));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!valid_key(key)) return base::error(fmt::format("accelerator `{}` has an unknown key `{}`", text, key));
  acc.key = std::string(key);
  return acc;
}

// --- items and menus -----------------------------------------------------------------------------

namespace {

// The model changes first, since a backend redraws menus from it; a backend failure undoes it.
base::Result<MenuItem> create_item(const std::shared_ptr<detail::AppCore>& core, MenuItemSpec spec) {
  return core->on_main([core, spec]() -> base::Result<MenuItem> {
    MenuItemId id = core->new_id();
    {
      std::lock_guard lock(core->mutex);
      core->items[id] = detail::ItemEntry{spec, 0};
    }
    if (auto status = core->backend->create_menu_item(id, spec); !status) {
      std::lock_guard lock(core->mutex);
      core->items.erase(id);
      return base::error(status.error());
    }
    return MenuItem(core, id, spec);
  });
}

base::Result<MenuId> create_menu(const std::shared_ptr<detail::AppCore>& core, const std::vector<MenuItem>& items) {
  std::vector<MenuItemId> ids;
  for (const auto& item : items) ids.push_back(item.native_id());
  return core->on_main([core, ids]() -> base::Result<MenuId> {
    MenuId id = core->new_id();
    {
      std::lock_guard lock(core->mutex);
      for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = core->items.find(ids[i]);
        if (it == core->items.end()) return base::error("a menu item of another application");
        if (it->second.parent != 0 || std::count(ids.begin(), ids.end(), ids[i]) > 1) {
          return base::error(fmt::format("menu item `{}` is in a menu already", it->second.spec.text));
        }
      }
      core->menus[id] = ids;
      for (MenuItemId item : ids) core->items[item].parent = id;
    }
    if (auto status = core->backend->create_menu(id, ids); !status) {
      std::lock_guard lock(core->mutex);
      core->menus.erase(id);
      for (MenuItemId item : ids) core->items[item].parent = 0;
      return base::error(status.error());
    }
    return id;
  });
}

base::Result<std::optional<Accelerator>> parse_accelerator(const std::optional<std::string>& text) {
  if (!text) return std::optional<Accelerator>{};
  auto acc = Accelerator::parse(*text);
  if (!acc) return base::error(acc.error());
  return std::optional<Accelerator>{std::move(acc).value()};
}

// Changes one field of an item on the main thread, then in the model.
base::Status change_item(const std::shared_ptr<detail::AppCore>& core, MenuItemId id,
                         std::function<base::Status(Backend&, MenuItemId, MenuItemSpec&)> change) {
  return core->on_main([core, id, change = std::move(change)]() -> base::Status {
    MenuItemSpec spec;
    {
      std::lock_guard lock(core->mutex);
      auto it = core->items.find(id);
      if (it == core->items.end()) return base::error("the menu item no longer exists");
      spec = it->second.spec;
    }
    if (auto status = change(*core->backend, id, spec); !status) return status;
    std::lock_guard lock(core->mutex);
    auto it = core->items.find(id);
    if (it != core->items.end()) it->second.spec = spec;
    return {};
  });
}

std::optional<MenuItemSpec> item_spec(const std::shared_ptr<detail::AppCore>& core, MenuItemId id) {
  std::lock_guard lock(core->mutex);
  auto it = core->items.find(id);
  if (it == core->items.end()) return std::nullopt;
  return it->second.spec;
}

base::Error item_gone() { return base::error("the menu item no longer exists"); }

}  // namespace

MenuItem::MenuItem(std::shared_ptr<detail::AppCore> core, MenuItemId native, MenuItemSpec spec)
    : core_(std::move(core)), native_(native), id_(std::move(spec.id)), kind_(spec.kind) {}

base::Status MenuItem::set_text(std::string text) const {
  return change_item(core_, native_, [text](Backend& b, MenuItemId id, MenuItemSpec& spec) {
    if (auto status = b.menu_item_set_text(id, text); !status) return status;
    spec.text = text;
    return base::Status{};
  });
}

base::Status MenuItem::set_enabled(bool enabled) const {
  return change_item(core_, native_, [enabled](Backend& b, MenuItemId id, MenuItemSpec& spec) {
    if (auto status = b.menu_item_set_enabled(id, enabled); !status) return status;
    spec.enabled = enabled;
    return base::Status{};
  });
}

base::Status MenuItem::set_checked(bool checked) const {
  return change_item(core_, native_, [checked](Backend& b, MenuItemId id, MenuItemSpec& spec) {
    if (spec.kind != MenuItemKind::check) return base::Status(base::error("not a check item"));
    if (auto status = b.menu_item_set_checked(id, checked); !status) return status;
    spec.checked = checked;
    return base::Status{};
  });
}

base::Result<std::string> MenuItem::text() const {
  auto spec = item_spec(core_, native_);
  if (!spec) return item_gone();
  return spec->text;
}

base::Result<bool> MenuItem::is_enabled() const {
  auto spec = item_spec(core_, native_);
  if (!spec) return item_gone();
  return spec->enabled;
}

base::Result<bool> MenuItem::is_checked() const {
  auto spec = item_spec(core_, native_);
  if (!spec) return item_gone();
  if (spec->kind != MenuItemKind::check) return base::error("not a check item");
  return spec->checked;
}

std::optional<Menu> MenuItem::submenu() const {
  auto spec = item_spec(core_, native_);
  if (!spec || spec->kind != MenuItemKind::submenu) return std::nullopt;
  return Menu(core_, spec->submenu);
}

Menu::Menu(std::shared_ptr<detail::AppCore> core, MenuId native) : core_(std::move(core)), native_(native) {}

base::Status Menu::append(const MenuItem& item) const { return insert(item, static_cast<std::size_t>(-1)); }

base::Status Menu::insert(const MenuItem& item, std::size_t position) const {
  auto core = core_;
  MenuId menu = native_;
  MenuItemId id = item.native_id();
  return core->on_main([core, menu, id, position]() -> base::Status {
    std::size_t at;
    {
      std::lock_guard lock(core->mutex);
      auto m = core->menus.find(menu);
      auto i = core->items.find(id);
      if (m == core->menus.end()) return base::error("the menu no longer exists");
      if (i == core->items.end()) return item_gone();
      if (i->second.parent != 0) return base::error(fmt::format("menu item `{}` is in a menu already", i->second.spec.text));
      at = std::min(position, m->second.size());
      m->second.insert(m->second.begin() + static_cast<std::ptrdiff_t>(at), id);
      i->second.parent = menu;
    }
    if (auto status = core->backend->menu_insert(menu, id, at); !status) {
      std::lock_guard lock(core->mutex);
      auto& list = core->menus[menu];
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
      core->items[id].parent = 0;
      return status;
    }
    return {};
  });
}

base::Status Menu::remove(const MenuItem& item) const {
  auto core = core_;
  MenuId menu = native_;
  MenuItemId id = item.native_id();
  return core->on_main([core, menu, id]() -> base::Status {
    std::size_t at;
    {
      std::lock_guard lock(core->mutex);
      auto m = core->menus.find(menu);
      if (m == core->menus.end()) return base::error("the menu no longer exists");
      auto found = std::find(m->second.begin(), m->second.end(), id);
      if (found == m->second.end()) return base::error("the item is not in this menu");
      at = static_cast<std::size_t>(found - m->second.begin());
      m->second.erase(found);
      core->items[id].parent = 0;
    }
    if (auto status = core->backend->menu_remove(menu, id); !status) {
      std::lock_guard lock(core->mutex);
      auto& list = core->menus[menu];
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), id);
      core->items[id].parent = menu;
      return status;
    }
    return {};
  });
}

base::Result<std::vector<MenuItem>> Menu::items() const {
  std::lock_guard lock(core_->mutex);
  auto m = core_->menus.find(native_);
  if (m == core_->menus.end()) return base::error("the menu no longer exists");
  std::vector<MenuItem> out;
  for (MenuItemId id : m->second) out.emplace_back(core_, id, core_->items[id].spec);
  return out;
}

// --- builders ------------------------------------------------------------------------------------

MenuItemBuilder::MenuItemBuilder(std::string id, std::string text) {
  spec_.kind = MenuItemKind::plain;
  spec_.id = std::move(id);
  spec_.text = std::move(text);
}

MenuItemBuilder& MenuItemBuilder::enabled(bool enabled) {
  spec_.enabled = enabled;
  return *this;
}

MenuItemBuilder& MenuItemBuilder::accelerator(std::string accelerator) {
  accelerator_ = std::move(accelerator);
  return *this;
}

base::Result<MenuItem> MenuItemBuilder::build(const AppHandle& app) const {
  auto acc = parse_accelerator(accelerator_);
  if (!acc) return base::error(acc.error());
  MenuItemSpec spec = spec_;
  spec.accelerator = *acc;
  return create_item(app.core(), spec);
}

CheckMenuItemBuilder::CheckMenuItemBuilder(std::string id, std::string text) {
  spec_.kind = MenuItemKind::check;
  spec_.id = std::move(id);
  spec_.text = std::move(text);
}

CheckMenuItemBuilder& CheckMenuItemBuilder::enabled(bool enabled) {
  spec_.enabled = enabled;
  return *this;
}

CheckMenuItemBuilder& CheckMenuItemBuilder::checked(bool checked) {
  spec_.checked = checked;
  return *this;
}

CheckMenuItemBuilder& CheckMenuItemBuilder::accelerator(std::string accelerator) {
  accelerator_ = std::move(accelerator);
  return *this;
}

base::Result<MenuItem> CheckMenuItemBuilder::build(const AppHandle& app) const {
  auto acc = parse_accelerator(accelerator_);
  if (!acc) return base::error(acc.error());
  MenuItemSpec spec = spec_;
  spec.accelerator = *acc;
  return create_item(app.core(), spec);
}

namespace {

// Standard items show the desktop's label and shortcut unless they were given their own text.
MenuItemSpec standard_spec(const std::shared_ptr<detail::AppCore>& core, PredefinedKind kind,
                           std::optional<std::string> text, std::optional<AboutMetadata> about) {
  MenuItemSpec spec;
  spec.kind = MenuItemKind::predefined;
  spec.predefined = kind;
  std::string app = about && about->name ? *about->name : core->app_name();
  spec.text = text ? std::move(*text) : standard_label(kind, app);
  spec.accelerator = standard_accelerator(kind);
  spec.about = std::move(about);
  return spec;
}

}  // namespace

base::Result<MenuItem> predefined_item(const AppHandle& app, PredefinedKind kind, std::optional<std::string> text) {
  return create_item(app.core(), standard_spec(app.core(), kind, std::move(text), std::nullopt));
}

base::Result<MenuItem> about_item(const AppHandle& app, std::optional<std::string> text, AboutMetadata metadata) {
  auto spec = standard_spec(app.core(), PredefinedKind::about, std::move(text), std::move(metadata));
  return create_item(app.core(), std::move(spec));
}

base::Result<MenuItem> separator(const AppHandle& app) { return predefined_item(app, PredefinedKind::separator); }

SubmenuBuilder::SubmenuBuilder(std::string text) : text_(std::move(text)) {}

SubmenuBuilder& SubmenuBuilder::enabled(bool enabled) {
  enabled_ = enabled;
  return *this;
}

SubmenuBuilder& SubmenuBuilder::item(MenuItem item) {
  items_.push_back(std::move(item));
  return *this;
}

SubmenuBuilder& SubmenuBuilder::items(std::vector<MenuItem> items) {
  for (auto& item : items) items_.push_back(std::move(item));
  return *this;
}

base::Result<MenuItem> SubmenuBuilder::build(const AppHandle& app) const {
  auto menu = create_menu(app.core(), items_);
  if (!menu) return base::error(menu.error());
  MenuItemSpec spec;
  spec.kind = MenuItemKind::submenu;
  spec.text = text_;
  spec.enabled = enabled_;
  spec.submenu = *menu;
  return create_item(app.core(), spec);
}

MenuBuilder& MenuBuilder::item(MenuItem item) {
  items_.push_back(std::move(item));
  return *this;
}

MenuBuilder& MenuBuilder::items(std::vector<MenuItem> items) {
  for (auto& item : items) items_.push_back(std::move(item));
  return *this;
}

base::Result<Menu> MenuBuilder::build(const AppHandle& app) const {
  auto menu = create_menu(app.core(), items_);
  if (!menu) return base::error(menu.error());
  return Menu(app.core(), *menu);
}

}  // namespace quillmore::framework
