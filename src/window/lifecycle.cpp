#include "window/lifecycle.h"

#include "trace/record.h"

namespace quillmore::window {

void run_event_handler(const framework::AppHandle&, const framework::RunEvent&) {
  // filled in with the main-window lifecycle
}

void window_event_handler(const framework::Window&, const framework::WindowEvent&) {
  // filled in with the main-window lifecycle
}

void show_main_window(const framework::AppHandle& app) {
  trace::record_trace("shell", "window.show", json::Json::object());
  // Each is a request the framework carries to the main thread; one that cannot be delivered
  // only means the loop is gone.
  (void)app.show();
  auto main = app.get_window("main");
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->set_focus();
}

}  // namespace quillmore::window
