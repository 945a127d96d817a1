#include "menu/app_menu.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "autostart/autostart_item.h"
#include "config/app_context.h"
#include "framework/plugins/autostart/plugin_autostart.h"
#include "links/page_bridge.h"
#include "log/log.h"
#include "permission/permission.h"
#include "state/app_state.h"
#include "tray/tray.h"
#include "updater/update_loop.h"
#include "window/lifecycle.h"
#include "window/zoom.h"

namespace quillmore::menu {

namespace {

using framework::PredefinedKind;

constexpr std::string_view kMenuTarget = "quillmore_desktop_lib::menu";
constexpr std::string_view kMakerNotice = "© Vantorelle. All rights reserved.";
constexpr std::string_view kWebsite = "https://quillmore.example";
constexpr double kZoomStep = 0.1;

// Collects the items of one submenu; the first failure wins and is the whole menu's.
class Items {
 public:
  explicit Items(const framework::AppHandle& app) : app_(app) {}

  Items& add(base::Result<framework::MenuItem> item) {
    if (!item) {
      if (!error_) error_ = item.error();
    } else {
      items_.push_back(std::move(item).value());
    }
    return *this;
  }
  Items& plain(std::string id, std::string label, std::optional<std::string> shortcut = std::nullopt) {
    framework::MenuItemBuilder builder(std::move(id), std::move(label));
    if (shortcut) builder.accelerator(std::move(*shortcut));
    return add(builder.build(app_));
  }
  Items& standard(PredefinedKind kind) { return add(framework::predefined_item(app_, kind)); }
  Items& separator() { return add(framework::separator(app_)); }

  base::Result<framework::MenuItem> submenu(std::string title) const {
    if (error_) return base::error(*error_);
    return framework::SubmenuBuilder(std::move(title)).items(items_).build(app_);
  }

 private:
  framework::AppHandle app_;
  std::vector<framework::MenuItem> items_;
  std::optional<std::string> error_;
};

// Both check marks show what the system has after the attempt, whether it worked or not.
void toggle_autostart(const framework::AppHandle& app) {
  base::Status toggled = base::error("launch at login is not available");
  if (auto plugin = app.plugin<framework::AutostartPlugin>()) {
    auto enabled = plugin->is_enabled();
    toggled = enabled.ok() && *enabled ? plugin->disable() : plugin->enable();
  }
  if (!toggled) log::warn(kMenuTarget, "autostart toggle failed: {}", toggled.error());
  const bool enabled = autostart::autostart_enabled(app);
  if (auto state = state::app_state(app)) {
    auto items = state->autostart_items.lock();
    for (const auto& item : *items) (void)item.set_checked(enabled);
  }
  tray::refresh_tray(app);
}

}  // namespace

framework::AboutMetadata about_metadata(const std::string& product_name, const std::string& version) {
  framework::AboutMetadata about;
  about.name = product_name;
  about.version = version;
  about.copyright = std::string(kMakerNotice);
  about.website = std::string(kWebsite);
  return about;
}

base::Status build_app_menu(const framework::AppHandle& app) {
  const std::string product = config::product_name(app);
  auto autostart = autostart::autostart_menu_item(app);
  if (!autostart) return base::error(autostart.error());

  auto application = Items(app)
                         .add(framework::about_item(app, std::nullopt,
                                                    about_metadata(product, app.package_info().version_text())))
                         .separator()
                         .plain("check_updates", "Check for Updates…")
                         .separator()
                         .plain("settings", "Settings…", "CmdOrCtrl+,")
                         .plain("notification_settings", "Notification Settings…")
                         .add(*autostart)
                         .separator()
                         .standard(PredefinedKind::services)
                         .separator()
                         .standard(PredefinedKind::hide)
                         .standard(PredefinedKind::hide_others)
                         .standard(PredefinedKind::show_all)
                         .separator()
                         .plain("quit", fmt::format("Quit {}", product), "CmdOrCtrl+Q")
                         .submenu(product);
  auto edit = Items(app)
                  .standard(PredefinedKind::undo)
                  .standard(PredefinedKind::redo)
                  .separator()
                  .standard(PredefinedKind::cut)
                  .standard(PredefinedKind::copy)
                  .standard(PredefinedKind::paste)
                  .standard(PredefinedKind::select_all)
                  .submenu("Edit");
  auto view = Items(app)
                  .plain("reload", "Reload", "CmdOrCtrl+R")
                  .separator()
                  .plain("zoom_reset", "Actual Size", "CmdOrCtrl+0")
                  .plain("zoom_in", "Zoom In", "CmdOrCtrl+=")
                  .plain("zoom_out", "Zoom Out", "CmdOrCtrl+-")
                  .submenu("View");
  auto go = Items(app)
                .plain("go_inbox", "Inbox", "CmdOrCtrl+1")
                .plain("go_customers", "Customers", "CmdOrCtrl+2")
                .plain("go_team", "Team", "CmdOrCtrl+3")
                .plain("go_chatbot", "Chatbot", "CmdOrCtrl+4")
                .separator()
                .plain("go_home", "Home", "CmdOrCtrl+Shift+H")
                .plain("go_support", "Support")
                .submenu("Go");
  auto window = Items(app)
                    .standard(PredefinedKind::minimize)
                    .standard(PredefinedKind::maximize)
                    .standard(PredefinedKind::fullscreen)
                    .separator()
                    .standard(PredefinedKind::close_window)
                    .submenu("Window");

  framework::MenuBuilder menu;
  for (auto* submenu : {&application, &edit, &view, &go, &window}) {
    if (!*submenu) return base::error(submenu->error());
    menu.item(submenu->value());
  }
  auto built = menu.build(app);
  if (!built) return base::error(built.error());
  if (auto installed = app.set_menu(*built); !installed) return installed;
  if (auto attached = app.on_menu_event(menu_event_handler); !attached) return attached;
  if (auto state = state::app_state(app)) state->autostart_items.lock()->push_back(*autostart);
  return {};
}

void menu_event_handler(const framework::AppHandle& app, const std::string& item_id) {
  if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "reload") {
    if (auto main = app.get_window("main")) (void)main->reload();
  } else if (item_id == "zoom_in") {
    window::set_zoom(app, window::current_zoom(app) + kZoomStep);
  } else if (item_id == "zoom_out") {
    window::set_zoom(app, window::current_zoom(app) - kZoomStep);
  } else if (item_id == "zoom_reset") {
    window::set_zoom(app, 1.0);
  } else if (item_id == "go_home") {
    links::open_route(app, "/");
  } else if (item_id == "go_inbox" || item_id == "tray_count") {
    links::open_route(app, "/inbox");
  } else if (item_id == "go_customers") {
    links::open_route(app, "/customers");
  } else if (item_id == "go_team") {
    links::open_route(app, "/messenger");
  } else if (item_id == "go_chatbot") {
    links::open_route(app, "/chatbot");
  } else if (item_id == "go_support") {
    links::open_route(app, "/support");
  } else if (item_id == "settings") {
    links::open_route(app, "/?settings=profile");
  } else if (item_id == "open_main") {
    window::show_main_window(app);
  } else if (item_id == "autostart") {
    toggle_autostart(app);
  } else if (item_id == "check_updates") {
    updater::spawn_update_check(app);
  } else if (item_id == "notifications_off") {
    permission::enable_notifications(app);
  } else if (item_id == "notification_settings") {
    permission::open_notification_settings(app.config().identifier);
  }
}

}  // namespace quillmore::menu
