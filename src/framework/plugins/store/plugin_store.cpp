/*
 * Hands out one KeyValueStore per resolved file path and keeps each in a map guarded by mutex_, so
 * every later request for that path gets the same shared store. initialize keeps only a weak
 * application handle, which store() locks on each call to reach the data folder and the clock.
 * on_exit saves every store still in the map.
 */
#include "framework/plugins/store/plugin_store.h"
#include "framework/log_targets.h"

#include "framework/app_core.h"
#include "framework/atomic_file.h"
#include "framework/plugins/store/store.h"
#include "log/log.h"

namespace quillmore::framework {

base::Status StorePlugin::initialize(const AppHandle& app) {
  app_ = app.weak();
  return {};
}

base::Result<std::shared_ptr<plugins::KeyValueStore>> StorePlugin::store(const std::filesystem::path& file) {
  auto app = app_.lock();
  if (!app) return base::error("the application is gone");
  auto core = app->core();
  std::filesystem::path path = file;
  // A relative name such as "settings.json" becomes <app data folder>/settings.json; an absolute
  // path is used as given.
  if (path.is_relative()) {
    auto folder = core->paths->app_data_dir();
    if (!folder) return base::error(folder.error());
    path = *folder / file;
  }
  // The lock covers the lookup, the stale-file cleanup and the open together, so two threads
  // asking for the same file cannot both open it.
  std::lock_guard lock(mutex_);
  if (auto it = open_.find(path); it != open_.end()) return it->second;
  // Before this process writes the file, what a crashed earlier write left beside it goes.
  auto stale = remove_stale_temporary_files(path);
  if (!stale) {
    log::warn(log_targets::core, "{}", stale.error());
  } else {
    for (const auto& removed : *stale) log::info(log_targets::core, "removed the stale temporary file {}", removed.string());
  }
  auto opened = plugins::KeyValueStore::open(path, *core->clock);
  // A failed open is not cached, so a later call tries the file again.
  if (!opened) return opened;
  open_.emplace(path, *opened);
  return opened;
}

void StorePlugin::on_exit(const AppHandle&) {
  std::lock_guard lock(mutex_);
  for (const auto& [path, store] : open_) {
    // A failed save is only logged; the loop goes on to the remaining stores.
    if (auto status = store->save(); !status) {
      log::warn(log_targets::core, "cannot save {}: {}", path.string(), status.error());
    }
  }
}

}  // namespace quillmore::framework
