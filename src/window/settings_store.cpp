#include "window/settings_store.h"

#include "framework/plugins/plugin_store.h"

namespace quillmore::window {

base::Result<SettingsStore> settings_store(const framework::AppHandle& app) {
  auto plugin = app.plugin<framework::StorePlugin>();
  if (!plugin) return base::error("the store plugin is not registered");
  return plugin->store("settings.json");
}

}  // namespace quillmore::window
