#include "autostart/autostart_item.h"

#include "framework/plugins/autostart/plugin_autostart.h"

namespace quillmore::autostart {

bool autostart_enabled(const framework::AppHandle& app) {
  auto plugin = app.plugin<framework::AutostartPlugin>();
  if (!plugin) return false;
  auto enabled = plugin->is_enabled();
  return enabled.ok() && *enabled;
}

base::Result<framework::MenuItem> autostart_menu_item(const framework::AppHandle& app) {
  return framework::CheckMenuItemBuilder("autostart", "Start at Login")
      .enabled(true)
      .checked(autostart_enabled(app))
      .build(app);
}

}  // namespace quillmore::autostart
