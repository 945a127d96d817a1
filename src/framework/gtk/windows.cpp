// Windows with a web view: creation, the window operations and the window's own signals.

#include <fmt/format.h>

#include "framework/gtk/backend_impl.h"
#include "log/log.h"

namespace quillmore::framework::gtk {

namespace {

// GTK raises this when the user or window manager asks to close the window; the handler only
// reports the request to the framework by window id.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // The framework runs the close-request handlers and destroys the window itself when none of
  // them refused; GTK must not close it on its own.
  window_ref_of(data)->backend->events().close_requested(window_ref_of(data)->id);
  // TRUE marks the event as handled, which is what keeps GTK's default delete handler from
  // destroying the widget.
  return TRUE;
}

// Runs on every change of is-active, so both gaining and losing focus are reported; the new state
// is read from the window, not from the notification.
void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  window_ref_of(data)->backend->events().window_focus_changed(window_ref_of(data)->id, gtk_window_is_active(GTK_WINDOW(window)));
}

// configure-event arrives for moves and resizes alike, often several times for one change;
// comparing with last_size and last_position lets each real change be reported once. Example: a
// window at (10,20) sized 800x600 dragged to (30,20) raises only window_moved with (30,20).
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  WindowEntry* entry = window_ref_of(data)->backend->window_entry(window_ref_of(data)->id);
  // window_entry hides entries marked destroying, so a configure arriving during teardown reports
  // nothing.
  if (!entry) return FALSE;
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  Size size{double(width), double(height)};
  Position position{double(x), double(y)};
  BackendEvents& events = window_ref_of(data)->backend->events();
  if (entry->last_size != size) {
    entry->last_size = size;
    events.window_resized(entry->id, size);
  }
  if (entry->last_position != position) {
    entry->last_position = position;
    events.window_moved(entry->id, position);
  }
  // FALSE lets GTK's own configure handling go on; this handler only observes.
  return FALSE;
}

// Runs on every destruction, whether destroy_window asked for it or not; forget_window tells the
// two apart by the entry's destroying flag.
void on_destroy(GtkWidget*, gpointer data) { window_ref_of(data)->backend->forget_window(window_ref_of(data)->id); }

// Without a minimum no hints are set at all. Sizes are truncated to int, so 320.9 becomes 320;
// only the minimum fields of the zeroed hints count, since only GDK_HINT_MIN_SIZE is passed.
void set_min_size(GtkWindow* window, const std::optional<Size>& min) {
  if (!min) return;
  GdkGeometry hints{};
  hints.min_width = int(min->width);
  hints.min_height = int(min->height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// The shared error of every operation given an id that is unknown or already being destroyed.
base::Error no_window(WindowId id) { return base::error(fmt::format("no window {}", id)); }

using UserScriptPtr = Unique<WebKitUserScript, webkit_user_script_unref>;

}  // namespace

// An entry marked destroying stays in windows_ until its "destroy" signal arrives, but from the
// moment it is marked every operation treats it as absent and so never acts on a widget being torn
// down.
WindowEntry* GtkBackend::window_entry(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end() || it->second->destroying) return nullptr;
  return it->second.get();
}

GtkWindow* GtkBackend::native_window(WindowId id) {
  WindowEntry* entry = window_entry(id);
  return entry ? GTK_WINDOW(entry->window) : nullptr;
}

// Both reverse lookups scan all windows and skip those being destroyed, as window_entry does;
// nullptr means the view or widget belongs to no live window.
WindowEntry* GtkBackend::window_of_view(WebKitWebView* view) {
  for (auto& [id, entry] : windows_) {
    if (entry->view == view && !entry->destroying) return entry.get();
  }
  return nullptr;
}

WindowEntry* GtkBackend::window_of_widget(GtkWidget* toplevel) {
  for (auto& [id, entry] : windows_) {
    if (entry->window == toplevel && !entry->destroying) return entry.get();
  }
  return nullptr;
}

// Choice order: the preferred window if live, else the first active window met while walking
// windows_, else the first live one met; nullptr only when no live window is left. Example:
// preferred window gone, windows 2 inactive and 5 active, gives 5; with neither active, whichever
// was met first.
WindowEntry* GtkBackend::acting_window(WindowId preferred) {
  if (WindowEntry* entry = window_entry(preferred)) return entry;
  WindowEntry* any = nullptr;
  for (auto& [id, entry] : windows_) {
    if (entry->destroying) continue;
    if (gtk_window_is_active(GTK_WINDOW(entry->window))) return entry.get();
    if (!any) any = entry.get();
  }
  return any;
}

// An unknown id is ignored, so a second call for the same window does nothing.
void GtkBackend::forget_window(WindowId id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  // Read before the erase, which destroys the entry.
  bool by_us = it->second->destroying;
  windows_.erase(it);
  // The id also leaves hidden_by_app_, so nothing recorded about the window outlives it.
  std::erase(hidden_by_app_, id);
  // Gone without destroy_window (the page closed itself, the session ended): tell the framework.
  if (!by_us) events_->window_destroyed(id);
}

// A duplicate id fails before anything is built. The entry joins windows_ before
// connect_view_signals and install_menubar take it by reference, and the page starts loading
// before the window itself is shown, so a hidden window still loads its page.
base::Status GtkBackend::create_window(WindowId id, const WindowSpec& spec, const url::Url& start_url) {
  if (windows_.count(id)) return base::error(fmt::format("window {} exists already", id));
  // Failing here returns before any widget exists, so nothing has to be undone.
  if (auto status = ensure_web_context(); !status) return status;

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // Each init script is injected at document start, into the top frame only or into every frame as
  // its spec says; user_script is released at the end of each pass.
  for (const auto& script : spec.init_scripts) {
    UserScriptPtr user_script(webkit_user_script_new(
        script.source.c_str(),
        script.main_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), user_script.get());
  }
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                            "user-content-manager", content.get(), nullptr));

  auto entry = std::make_unique<WindowEntry>();
  entry->id = id;
  entry->label = spec.label;
  entry->view = view;
  entry->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(entry->window);
  gtk_window_set_title(window, spec.title.c_str());
  // Only a default size, so the user can still resize; sizes are truncated to int.
  if (spec.inner_size) gtk_window_set_default_size(window, int(spec.inner_size->width), int(spec.inner_size->height));
  set_min_size(window, spec.min_inner_size);
  // gtk_window_add_accel_group takes its own reference, so accel can drop the local one when the
  // function ends; entry->accel is a borrowed pointer that is good while the window lives.
  GObjectPtr<GtkAccelGroup> accel(gtk_accel_group_new());
  gtk_window_add_accel_group(window, accel.get());
  entry->accel = accel.get();  // the window keeps it

  // The menu bar fills its row alone until a title-bar accessory takes the row's right end.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(entry->window), column);
  entry->top_bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(column), entry->top_bar, FALSE, FALSE, 0);
  // box is packed with expand and fill, so it takes whatever width top_bar has left.
  entry->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(entry->top_bar), entry->box, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);

  // The "destroy" handler is what removes the entry from windows_; without it a destroyed window
  // would stay listed.
  connect_window_handler(this, *entry, entry->window, "delete-event", G_CALLBACK(on_delete));
  connect_window_handler(this, *entry, entry->window, "notify::is-active", G_CALLBACK(on_active_changed));
  connect_window_handler(this, *entry, entry->window, "configure-event", G_CALLBACK(on_configure));
  connect_window_handler(this, *entry, entry->window, "destroy", G_CALLBACK(on_destroy));

  // The reference is taken before the move: the unique_ptr is empty afterwards, but the entry it
  // owned keeps its address inside windows_.
  WindowEntry& added = *entry;
  windows_.emplace(id, std::move(entry));
  connect_view_signals(added);
  install_menubar(added);

  // Shows the window's child tree but not the window itself; show_all on the window would make it
  // visible even when spec.visible is false.
  gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(added.window)));
  gtk_widget_grab_focus(GTK_WIDGET(view));
  // Only pages on kAssetScheme get defer_acceleration, and it is called before the load begins.
  if (start_url.scheme() == kAssetScheme) defer_acceleration(added);
  webkit_web_view_load_uri(view, start_url.href().c_str());
  // A window built invisible is fully built and loading all the same; show_window reveals it
  // later.
  if (spec.visible) {
    gtk_widget_show(added.window);
    gtk_window_present(window);
  }
  return {};
}

// destroying is set first so that, while GTK tears the window down, every lookup already treats it
// as gone and forget_window raises no window_destroyed for a destruction the framework asked for.
base::Status GtkBackend::destroy_window(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  entry->destroying = true;
  gtk_widget_destroy(entry->window);  // "destroy" then forgets it
  return {};
}

// Any explicit show or hide removes the id from hidden_by_app_.
base::Status GtkBackend::show_window(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  std::erase(hidden_by_app_, id);
  gtk_widget_show(entry->window);
  gtk_window_present(GTK_WINDOW(entry->window));
  return {};
}

base::Status GtkBackend::hide_window(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  std::erase(hidden_by_app_, id);
  gtk_widget_hide(entry->window);
  return {};
}

base::Status GtkBackend::minimize_window(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  gtk_window_iconify(GTK_WINDOW(entry->window));
  return {};
}

base::Status GtkBackend::unminimize_window(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  gtk_window_deiconify(GTK_WINDOW(entry->window));
  return {};
}

// The current event's timestamp lets the window manager judge the request; outside an event GTK
// supplies GDK_CURRENT_TIME instead.
base::Status GtkBackend::focus_window(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  gtk_window_present_with_time(GTK_WINDOW(entry->window), gtk_get_current_event_time());
  return {};
}

base::Result<bool> GtkBackend::window_is_focused(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  return bool(gtk_window_is_active(GTK_WINDOW(entry->window)));
}

base::Result<bool> GtkBackend::window_is_visible(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  return bool(gtk_widget_get_visible(entry->window));
}

// An unrealized window has no GdkWindow yet and is reported as not minimized rather than as an
// error.
base::Result<bool> GtkBackend::window_is_minimized(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  GdkWindow* native = gtk_widget_get_window(entry->window);
  if (!native) return false;
  return (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

// Errors when the view has not started loading or when url::Url rejects the address; the second
// error quotes the raw address.
base::Result<url::Url> GtkBackend::window_url(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  const char* uri = webkit_web_view_get_uri(entry->view);
  if (!uri) return base::error("the window shows no page yet");
  auto parsed = url::Url::parse(uri);
  if (!parsed) return base::error(fmt::format("the window's address is not a URL: {}", uri));
  return *parsed;
}

base::Status GtkBackend::set_window_title(WindowId id, const std::string& title) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  gtk_window_set_title(GTK_WINDOW(entry->window), title.c_str());
  return {};
}

// fullscreen keeps Geometry's default when the window has no native window yet.
base::Result<Geometry> GtkBackend::window_geometry(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  GtkWindow* window = GTK_WINDOW(entry->window);
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(window, &width, &height);
  gtk_window_get_position(window, &x, &y);
  Geometry geometry;
  geometry.position = {double(x), double(y)};
  geometry.size = {double(width), double(height)};
  geometry.maximized = gtk_window_is_maximized(window);
  if (GdkWindow* native = gtk_widget_get_window(entry->window)) {
    geometry.fullscreen = (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  return geometry;
}

// Every field is applied: a zero or negative width or height skips only the resize, while
// maximized and fullscreen are always set to the values given, so false undoes a current state.
// Example: position (100,50), size 0x0, maximized true moves the window, keeps its size and
// maximizes it.
base::Status GtkBackend::set_window_geometry(WindowId id, const Geometry& geometry) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  GtkWindow* window = GTK_WINDOW(entry->window);
  gtk_window_move(window, int(geometry.position.x), int(geometry.position.y));
  if (geometry.size.width > 0 && geometry.size.height > 0) {
    // Before the window is first shown a resize would be forgotten; the default size is not.
    if (gtk_widget_get_realized(entry->window)) {
      gtk_window_resize(window, int(geometry.size.width), int(geometry.size.height));
    } else {
      gtk_window_set_default_size(window, int(geometry.size.width), int(geometry.size.height));
    }
  }
  if (geometry.maximized) {
    gtk_window_maximize(window);
  } else {
    gtk_window_unmaximize(window);
  }
  if (geometry.fullscreen) {
    gtk_window_fullscreen(window);
  } else {
    gtk_window_unfullscreen(window);
  }
  return {};
}

// Reports each monitor's work area rather than its full bounds; a monitor GDK returns as null is
// skipped.
base::Result<std::vector<Monitor>> GtkBackend::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return base::error("no display");
  std::vector<Monitor> found;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    found.push_back(Monitor{{double(area.x), double(area.y)}, {double(area.width), double(area.height)},
                            gdk_monitor_is_primary(monitor) != FALSE});
  }
  return found;
}

base::Status GtkBackend::set_window_maximized(WindowId id, bool maximized) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  if (maximized) {
    gtk_window_maximize(GTK_WINDOW(entry->window));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(entry->window));
  }
  return {};
}

base::Status GtkBackend::set_window_fullscreen(WindowId id, bool fullscreen) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  if (fullscreen) {
    gtk_window_fullscreen(GTK_WINDOW(entry->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(entry->window));
  }
  return {};
}

// No cancellable or callback is passed, so the script's result and any error it throws are
// discarded; the status only says whether the window exists.
base::Status GtkBackend::eval(WindowId id, const std::string& script) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  webkit_web_view_evaluate_javascript(entry->view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

// Written as !(factor > 0) so NaN, which fails every comparison, is rejected along with 0 and
// negative factors.
base::Status GtkBackend::set_zoom(WindowId id, double factor) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  if (!(factor > 0)) return base::error(fmt::format("zoom factor {} is not positive", factor));
  webkit_web_view_set_zoom_level(entry->view, factor);
  return {};
}

base::Status GtkBackend::reload(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  webkit_web_view_reload(entry->view);
  return {};
}

// The dialog's answer is not read, so success means only that the window existed.
base::Status GtkBackend::print(WindowId id) {
  WindowEntry* entry = window_entry(id);
  if (!entry) return no_window(id);
  GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(entry->view));
  // The system's print dialog, attached to the window; it runs its own loop until answered.
  webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(entry->window));
  return {};
}

}  // namespace quillmore::framework::gtk
