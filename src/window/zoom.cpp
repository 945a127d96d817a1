#include "window/zoom.h"

#include <algorithm>

#include "state/app_state.h"
#include "window/settings_store.h"

namespace quillmore::window {

void set_zoom(const framework::AppHandle& app, double factor) {
  const double zoom = std::clamp(factor, kMinZoom, kMaxZoom);
  if (auto state = state::app_state(app)) state->zoom_factor.set(zoom);
  if (auto main = app.get_window("main")) (void)main->set_zoom(zoom);
  auto store = settings_store(app);
  if (!store) return;
  (*store)->set("zoom", json::Json(zoom));
  (void)(*store)->save();
}

double current_zoom(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  return state ? state->zoom_factor.get() : 1.0;
}

}  // namespace quillmore::window
