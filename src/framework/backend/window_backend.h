#pragma once
// Windows, each with its web view, and the monitors they are placed on. Beside each operation:
// what it maps to on the real desktop.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/types.h"
#include "framework/window.h"
#include "url/url.h"

namespace quillmore::framework {

// A monitor as windows may use it: its work area (the part that panels and docks leave free), in
// the coordinates of window positions, and whether it is the primary one.
struct Monitor {
  Position origin;
  Size size;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // Creates the window and its web view and starts loading `start_url`.
  virtual base::Status create_window(WindowId id, const WindowSpec& spec, const url::Url& start_url) = 0;  // gtk_window_new + webkit_web_view_new_with_user_content_manager + webkit_web_view_load_uri
  virtual base::Status destroy_window(WindowId id) = 0;  // gtk_widget_destroy
  virtual base::Status show_window(WindowId id) = 0;     // gtk_widget_show_all + gtk_window_present
  virtual base::Status hide_window(WindowId id) = 0;     // gtk_widget_hide
  virtual base::Status minimize_window(WindowId id) = 0;    // gtk_window_iconify
  virtual base::Status unminimize_window(WindowId id) = 0;  // gtk_window_deiconify
  virtual base::Status focus_window(WindowId id) = 0;       // gtk_window_present_with_time
  virtual base::Result<bool> window_is_focused(WindowId id) = 0;    // gtk_window_is_active
  virtual base::Result<bool> window_is_visible(WindowId id) = 0;    // gtk_widget_get_visible
  virtual base::Result<bool> window_is_minimized(WindowId id) = 0;  // gdk_window_get_state & GDK_WINDOW_STATE_ICONIFIED
  virtual base::Result<url::Url> window_url(WindowId id) = 0;       // webkit_web_view_get_uri
  virtual base::Status set_window_title(WindowId id, const std::string& title) = 0;  // gtk_window_set_title
  virtual base::Result<Geometry> window_geometry(WindowId id) = 0;  // gtk_window_get_position / get_size, window state
  virtual base::Status set_window_geometry(WindowId id, const Geometry& geometry) = 0;  // gtk_window_move / resize / maximize / fullscreen
  // The monitors connected now (their order is the system's).
  virtual base::Result<std::vector<Monitor>> monitors() = 0;  // gdk_display_get_n_monitors, gdk_monitor_get_workarea, gdk_monitor_is_primary
  // The standard Maximize and Full Screen items: the window keeps its other geometry.
  virtual base::Status set_window_maximized(WindowId id, bool maximized) = 0;    // gtk_window_maximize / gtk_window_unmaximize
  virtual base::Status set_window_fullscreen(WindowId id, bool fullscreen) = 0;  // gtk_window_fullscreen / gtk_window_unfullscreen
  // Runs a script in the main frame without waiting for it.
  virtual base::Status eval(WindowId id, const std::string& script) = 0;  // webkit_web_view_evaluate_javascript
  virtual base::Status set_zoom(WindowId id, double factor) = 0;          // webkit_web_view_set_zoom_level
  virtual base::Status reload(WindowId id) = 0;                           // webkit_web_view_reload
  virtual base::Status print(WindowId id) = 0;                            // webkit_print_operation_run_dialog
  // The dock badge; nullopt clears it.
  virtual base::Status set_badge_count(WindowId id, std::optional<std::int64_t> count) = 0;  // GTK: no dock; the window's urgency hint / title
  // The control at the right end of the window's top bar; nullopt removes it. Its clicks come back
  // as titlebar_accessory_clicked.
  virtual base::Status set_titlebar_accessory(WindowId id, const std::optional<TitlebarAccessorySpec>& accessory) = 0;  // GTK: a GtkButton packed at the end of the menu bar's row
};

}  // namespace quillmore::framework
