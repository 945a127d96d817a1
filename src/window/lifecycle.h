#pragma once
// The main window's lifecycle: the run-event and window-event handlers, and bringing the main
// window forward.

#include "framework/app.h"

namespace quillmore::window {

void run_event_handler(const framework::AppHandle& app, const framework::RunEvent& event);
void window_event_handler(const framework::Window& window, const framework::WindowEvent& event);

// Shows the application and the main window, unminimized and focused. Any thread.
void show_main_window(const framework::AppHandle& app);

}  // namespace quillmore::window
