#include "window/lifecycle.h"

namespace quillmore::window {

void run_event_handler(const framework::AppHandle&, const framework::RunEvent&) {
  // filled in with the main-window lifecycle
}

void window_event_handler(const framework::Window&, const framework::WindowEvent&) {
  // filled in with the main-window lifecycle
}

}  // namespace quillmore::window
