#pragma once
// The main window's page zoom: one factor between 0.5 and 3.0, kept in AppState, applied to the
// main window's web view and remembered in the settings store (`zoom`) across launches.

#include "framework/app.h"

namespace quillmore::window {

inline constexpr double kMinZoom = 0.5;
inline constexpr double kMaxZoom = 3.0;

// The only writer of the factor after setup: clamps it to 0.5..3.0, stores it, applies it to the
// main window when there is one and saves it in the settings store at once. Failures of the web
// view or the store leave the factor in AppState and are not reported.
void set_zoom(const framework::AppHandle& app, double factor);

// The zoom factor now (1.0 before AppState exists).
double current_zoom(const framework::AppHandle& app);

}  // namespace quillmore::window
