#pragma once
// The settings store: the framework's key-value store in the file "settings.json" of the
// application data folder, with the keys `zoom` and `closeHint`.

#include <memory>

#include "base/result.h"
#include "framework/app.h"
#include "framework/plugins/store.h"

namespace quillmore::window {

using SettingsStore = std::shared_ptr<framework::plugins::KeyValueStore>;

// Opens the store (every open after the first answers the same store). Fails when the store
// plugin is not registered or the file cannot be read as a JSON object.
base::Result<SettingsStore> settings_store(const framework::AppHandle& app);

}  // namespace quillmore::window
