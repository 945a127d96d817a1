#pragma once
// The main window's lifecycle: the run-event and window-event handlers.

#include "framework/app.h"

namespace quillmore::window {

void run_event_handler(const framework::AppHandle& app, const framework::RunEvent& event);
void window_event_handler(const framework::Window& window, const framework::WindowEvent& event);

}  // namespace quillmore::window
