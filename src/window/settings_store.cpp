#include "window/settings_store.h"

#include "framework/plugins/store/plugin_store.h"

namespace quillmore::window {

namespace {
constexpr const char* kCloseHint = "closeHint";
}  // namespace

base::Result<SettingsStore> settings_store(const framework::AppHandle& app) {
  auto plugin = app.plugin<framework::StorePlugin>();
  if (!plugin) return base::error("the store plugin is not registered");
  return plugin->store("settings.json");
}

bool close_hint_shown(const SettingsStore& store) {
  auto value = store->get(kCloseHint);
  return value && value->is_boolean() && value->get<bool>();
}

void remember_close_hint(const SettingsStore& store) { store->set(kCloseHint, json::Json(true)); }

}  // namespace quillmore::window
