#pragma once
// The main window's lifecycle. The shell keeps running in the menu bar when its window is closed:
// a close request of the main window only hides it, and the first one explains that with the
// close hint. show_main_window and hide_main_window are the only ways the shell brings the main
// window forward or puts it away; both leave a record in the notification trace.

#include "framework/app.h"

namespace quillmore::window {

// The application's run events: the reopen event (the dock icon; here a middle click on the status
// item) brings the main window back, whatever is visible; everything else, the exit included, is
// left to the framework.
void run_event_handler(const framework::AppHandle& app, const framework::RunEvent& event);

// The window events. Only the window labelled "main" is looked at: its close request is refused
// and turns into hiding (after the close hint, the first time), and its focus changes are traced;
// gaining the focus also refreshes the notification permission.
void window_event_handler(const framework::Window& window, const framework::WindowEvent& event);

// The close hint has been answered (with whatever answer): hides the main window when it exists.
// Runs on the thread that waited for the answer.
void close_hint_wait(const framework::AppHandle& app, bool answer);

// Shows the application and the main window, unminimized and focused. Any thread.
void show_main_window(const framework::AppHandle& app);

// Hides the window, then the whole application. Any thread.
void hide_main_window(const framework::Window& window);

}  // namespace quillmore::window
