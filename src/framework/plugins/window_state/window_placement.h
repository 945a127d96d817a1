#pragma once
// Where a saved window geometry may go back to. Monitors come and go between runs (a laptop leaves
// its dock), and a file can hold any size at all, so a saved rectangle is only given back where a
// monitor that is connected now can show it.

#include <vector>

#include "framework/backend.h"
#include "framework/types.h"

namespace quillmore::framework::plugins {

// The geometry to give a window that is to get `wanted` (its outer position and inner size, with
// the saved parts already put in). `wanted` stands when that rectangle lies inside the work area
// of one of `monitors`. Otherwise the size is cut down to what the primary monitor's work area
// holds (the first monitor stands in when none is primary) and the window is centred on that work
// area. Monitors without an area count for nothing; with none left, the position and size are
// those of `current`, the window as it was built. Maximized and full screen are never changed.
Geometry place_on_monitors(const Geometry& wanted, const Geometry& current, const std::vector<Monitor>& monitors);

}  // namespace quillmore::framework::plugins
