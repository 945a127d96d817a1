#pragma once
// The settings store: the framework's key-value store in the file "settings.json" of the
// application data folder, with the keys `zoom` and `closeHint`. It is saved on its own 100 ms
// after each change; an existing file is loaded, never discarded.

#include <memory>

#include "base/result.h"
#include "framework/app.h"
#include "framework/plugins/store/store.h"

namespace quillmore::window {

using SettingsStore = std::shared_ptr<framework::plugins::KeyValueStore>;

// Opens the store (every open after the first answers the same store). Fails when the store
// plugin is not registered or the file cannot be read as a JSON object.
base::Result<SettingsStore> settings_store(const framework::AppHandle& app);

// Whether the close hint was shown: only the JSON value true says so.
bool close_hint_shown(const SettingsStore& store);

// Sets `closeHint` to true in the store's memory, which arms its auto-save.
void remember_close_hint(const SettingsStore& store);

}  // namespace quillmore::window
