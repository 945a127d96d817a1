/*
 * Keeps the last known geometry of each window by label: loaded from the file at initialize,
 * refreshed on resize, move and close events and again when saving, and written back at exit. When
 * a window whose label is known is created, the parts chosen by the flags are laid over the
 * geometry it was built with, then passed through place_on_monitors before being applied. known_
 * is read and written only under mutex_.
 */
#include "framework/plugins/window_state/plugin_window_state.h"
#include "framework/log_targets.h"

#include <cmath>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/atomic_file.h"
#include "framework/plugins/window_state/window_placement.h"
#include "framework/plugins/window_state/window_state.h"
#include "log/log.h"

namespace quillmore::framework {

namespace {

constexpr std::string_view kTarget = log_targets::core;

plugins::WindowGeometry to_saved(const Geometry& g) {
  // std::lround rounds halves away from zero: 10.5 gives 11 and -10.5 gives -11.
  return plugins::WindowGeometry{static_cast<int>(std::lround(g.position.x)), static_cast<int>(std::lround(g.position.y)),
                                 static_cast<int>(std::lround(g.size.width)), static_cast<int>(std::lround(g.size.height)),
                                 g.maximized, g.fullscreen};
}

Geometry from_saved(const plugins::WindowGeometry& g) {
  return Geometry{Position{double(g.x), double(g.y)}, Size{double(g.width), double(g.height)}, g.maximized, g.fullscreen};
}

}  // namespace

WindowStatePlugin::WindowStatePlugin(WindowStateOptions options) : options_(std::move(options)) {}

json::Json WindowStatePlugin::options() const {
  return json::Json{{"filename", options_.filename},
                    {"size", (options_.flags & kStateSize) != 0},
                    {"position", (options_.flags & kStatePosition) != 0},
                    {"maximized", (options_.flags & kStateMaximized) != 0},
                    {"fullscreen", (options_.flags & kStateFullscreen) != 0}};
}

base::Status WindowStatePlugin::initialize(const AppHandle& app) {
  app_ = app.weak();
  auto folder = app.path().app_data_dir();
  if (!folder) {
    log::warn(kTarget, "window state not kept: {}", folder.error());
    return {};
  }
  // file_ stays empty when there is no data folder; save and on_exit test for that.
  file_ = *folder / options_.filename;
  // Leftover temporary files from a crashed write are removed before the saved state is read.
  auto stale = remove_stale_temporary_files(file_);
  if (!stale) {
    log::warn(kTarget, "{}", stale.error());
  } else {
    for (const auto& removed : *stale) log::info(kTarget, "removed the stale temporary file {}", removed.string());
  }
  std::lock_guard lock(mutex_);
  for (const auto& [label, saved] : plugins::load_window_state(file_)) known_[label] = from_saved(saved);
  return {};
}

void WindowStatePlugin::on_window_created(const Window& window) {
  Geometry saved;
  {
    std::lock_guard lock(mutex_);
    auto it = known_.find(window.label());
    // An unknown label leaves the window exactly as it was built.
    if (it == known_.end()) return;
    saved = it->second;
  }
  auto current = window.geometry();
  if (!current) return;
  Geometry restored = *current;
  // Example: with only kStateSize set, a saved 800x600 replaces the built size while the built
  // position and window modes stay.
  if (options_.flags & kStateSize) restored.size = saved.size;
  if (options_.flags & kStatePosition) restored.position = saved.position;
  if (options_.flags & kStateMaximized) restored.maximized = saved.maximized;
  if (options_.flags & kStateFullscreen) restored.fullscreen = saved.fullscreen;
  // Only what a monitor connected now can show: none known, none restored.
  std::vector<Monitor> monitors;
  if (auto app = app_.lock()) {
    auto core = app->core();
    // Monitors are asked for on the main thread through on_main; when the application is gone or
    // the query fails, the list stays empty and place_on_monitors keeps the built position and
    // size.
    auto found = core->on_main([core] { return core->backend->monitors(); });
    if (found) {
      monitors = std::move(*found);
    } else {
      log::warn(kTarget, "the saved geometry of window {} is not restored: {}", window.label(), found.error());
    }
  }
  (void)window.set_geometry(plugins::place_on_monitors(restored, *current, monitors));
}

void WindowStatePlugin::on_window_event(const Window& window, const WindowEvent& event) {
  // A window that closes takes its geometry with it: remember it while it is still there.
  if (!std::holds_alternative<CloseRequested>(event) && !std::holds_alternative<Resized>(event) &&
      !std::holds_alternative<Moved>(event)) {
    return;
  }
  auto geometry = window.geometry();
  if (!geometry) return;
  std::lock_guard lock(mutex_);
  // The entry outlives the window, so a window closed before exit is still written.
  known_[window.label()] = *geometry;
}

base::Status WindowStatePlugin::save(const AppHandle& app) {
  if (file_.empty()) return base::error("no application data folder for the window state");
  // Open windows are refreshed first; entries of windows already closed keep their last recorded
  // geometry.
  for (const auto& window : app.windows()) {
    if (auto geometry = window.geometry()) {
      std::lock_guard lock(mutex_);
      known_[window.label()] = *geometry;
    }
  }
  std::map<std::string, plugins::WindowGeometry> saved;
  {
    std::lock_guard lock(mutex_);
    // The copy is taken under the lock and written without it, so window events are not held up by
    // the file write.
    for (const auto& [label, geometry] : known_) saved[label] = to_saved(geometry);
  }
  return plugins::save_window_state(file_, saved);
}

void WindowStatePlugin::on_exit(const AppHandle& app) {
  // With no data folder the warning was already logged at initialize, so exit stays silent.
  if (file_.empty()) return;
  if (auto status = save(app); !status) log::warn(kTarget, "cannot save the window state: {}", status.error());
}

}  // namespace quillmore::framework
