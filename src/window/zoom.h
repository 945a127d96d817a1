#pragma once
// The main window's page zoom, kept in AppState.

#include "framework/app.h"

namespace quillmore::window {

// The zoom factor now (1.0 before AppState exists).
double current_zoom(const framework::AppHandle& app);

}  // namespace quillmore::window
