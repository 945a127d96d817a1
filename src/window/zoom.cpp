#include "window/zoom.h"

#include "state/app_state.h"

namespace quillmore::window {

double current_zoom(const framework::AppHandle& app) {
  auto state = state::app_state(app);
  return state ? state->zoom_factor.get() : 1.0;
}

}  // namespace quillmore::window
