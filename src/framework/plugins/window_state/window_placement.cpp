/*
 * Filters out monitors without an area, keeps the wanted rectangle when it lies wholly on one of
 * the rest, and otherwise shrinks it to the chosen monitor and centres it there. Only position and
 * size are ever replaced.
 */
#include "framework/plugins/window_state/window_placement.h"

#include <algorithm>
#include <cmath>

namespace quillmore::framework::plugins {
namespace {

bool has_area(const Monitor& monitor) { return monitor.size.width > 0 && monitor.size.height > 0; }

bool inside(const Geometry& window, const Monitor& monitor) {
  // The edges count as inside: on a monitor at x 0 and 1920 wide, a window at x 1120 and 800 wide
  // ends at exactly 1920 and fits.
  return window.position.x >= monitor.origin.x && window.position.y >= monitor.origin.y &&
         window.position.x + window.size.width <= monitor.origin.x + monitor.size.width &&
         window.position.y + window.size.height <= monitor.origin.y + monitor.size.height;
}

}  // namespace

Geometry place_on_monitors(const Geometry& wanted, const Geometry& current, const std::vector<Monitor>& monitors) {
  std::vector<Monitor> usable;
  std::copy_if(monitors.begin(), monitors.end(), std::back_inserter(usable), has_area);
  Geometry placed = wanted;
  if (usable.empty()) {
    placed.position = current.position;
    placed.size = current.size;
    return placed;
  }
  for (const auto& monitor : usable) {
    if (inside(wanted, monitor)) return placed;
  }
  auto primary = std::find_if(usable.begin(), usable.end(), [](const Monitor& m) { return m.primary; });
  const Monitor& home = primary != usable.end() ? *primary : usable.front();
  // Clamping to the monitor's size keeps the centring offset below from going negative.
  placed.size.width = std::min(wanted.size.width, home.size.width);
  placed.size.height = std::min(wanted.size.height, home.size.height);
  // Example: a monitor at x 1920 and 1280 wide with a 1000-wide window gives x = 1920 + floor(280
  // / 2) = 2060; a 1400-wide window is cut to 1280 and placed at x 1920.
  placed.position.x = home.origin.x + std::floor((home.size.width - placed.size.width) / 2);
  placed.position.y = home.origin.y + std::floor((home.size.height - placed.size.height) / 2);
  return placed;
}

}  // namespace quillmore::framework::plugins
