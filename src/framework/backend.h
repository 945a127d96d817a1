#pragma once
// What needs a toolkit. The framework calls a Backend for every native object and action, always
// on the main thread (except post, is_main_thread and the process-level calls, which any thread
// may make); the backend reports what happens natively through BackendEvents, on the main thread.
// Two backends implement it: gtk (GTK 3, WebKitGTK 4.1, AppIndicator, D-Bus) and headless
// (in memory, driven by tests). Beside each operation: what it maps to on the real desktop.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/assets.h"
#include "framework/dialog.h"
#include "framework/invoke.h"
#include "framework/menu.h"
#include "framework/notification.h"
#include "framework/tray.h"
#include "framework/types.h"
#include "framework/window.h"
#include "json/json.h"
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

// A page's invoke as the web view delivered it. The backend fills in where the calling frame
// really is; the framework decides the rest.
struct IncomingInvoke {
  std::string command;
  json::Json args;
  url::Url frame_url;  // the calling frame's document address
  bool main_frame = true;
  Responder::Deliver deliver;  // hands the answer back to the page (any thread; the backend moves it)
};

// The framework's side: the backend calls these on the main thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;

  // The window manager's close button (or the standard Close Window item). The framework runs the
  // close-request handlers and, unless one prevented it, calls destroy_window.
  virtual void close_requested(WindowId window) = 0;
  // The native window went away without destroy_window.
  virtual void window_destroyed(WindowId window) = 0;
  virtual void window_focus_changed(WindowId window, bool focused) = 0;
  virtual void window_resized(WindowId window, Size inner_size) = 0;
  virtual void window_moved(WindowId window, Position position) = 0;

  // Before the web view loads `url` in its main frame.
  virtual Decision navigation_requested(WindowId window, const url::Url& url) = 0;
  virtual NewWindowResponse new_window_requested(WindowId window, const url::Url& url, const WindowFeatures& features) = 0;
  // May replace the request's destination; a blocked download is cancelled.
  virtual Decision download_requested(WindowId window, DownloadRequested& request) = 0;
  virtual void download_finished(WindowId window, const DownloadFinished& finished) = 0;
  virtual void page_load(WindowId window, const url::Url& url, PageLoadEvent event) = 0;
  // `window.__QUILLMORE__.invoke(command, args)` from a page of the window.
  virtual void invoke(WindowId window, IncomingInvoke invoke) = 0;
  // The web view asks for an asset of the framework's scheme ("quillmore-app://localhost/<path>").
  virtual base::Result<AssetResponse> asset(std::string_view url_path) = 0;

  // A menu item was chosen; `checked` is a check item's state after the click, `window` the window
  // whose menu bar holds the item (0: a status-item menu). Standard items come here too, for the
  // framework to carry out, except the edit items (undo, cut, ...), which are the toolkit's own.
  virtual void menu_item_activated(MenuItemId item, std::optional<bool> checked, WindowId window) = 0;
  // The user clicked the window's title-bar accessory.
  virtual void titlebar_accessory_clicked(WindowId window) = 0;
  // The user opened the running application again (the dock icon).
  virtual void reopen() = 0;
  // The user activated a status item without opening its menu: its secondary activation (a
  // middle click on the indicator).
  virtual void tray_secondary_activated(TrayId tray) = 0;
  // The system handed the application URLs to open (deep links).
  virtual void urls_opened(const std::vector<std::string>& urls) = 0;
  // Something outside the program asked the loop to end; false keeps it running.
  virtual bool exit_requested() = 0;

  // The framework owns the menus; a backend reads them here whenever it draws one, and keeps
  // nothing of them but its widgets.
  virtual std::optional<MenuItemSpec> menu_item(MenuItemId item) const = 0;
  virtual std::vector<MenuItemId> menu_entries(MenuId menu) const = 0;  // in order; empty for an unknown menu
  virtual std::optional<MenuId> app_menu() const = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::string_view name() const = 0;  // "gtk", "headless"

  // --- the event loop ------------------------------------------------------------------------
  // Once, on the thread that becomes the main thread, while the application is built.
  virtual base::Status init(BackendEvents& events) = 0;  // GTK: gtk_init_check, webkit URI scheme
  virtual bool is_main_thread() const = 0;               // GTK: the thread that ran init
  // Queues `task` for the main thread; false when the loop has ended. Any thread.
  virtual bool post(std::function<void()> task) = 0;  // GTK: g_main_context_invoke_full
  // Runs the loop and calls `on_ready` once from inside it. Answers the loop's exit code once it
  // has ended (gtk), or nullopt when control comes back to the caller while the application keeps
  // running (headless: right after `on_ready`).
  virtual std::optional<int> run(std::function<void()> on_ready) = 0;  // GTK: g_idle_add + gtk_main
  // Ends the loop; run() then answers `code`. Main thread.
  virtual void quit(int code) = 0;  // GTK: gtk_main_quit
  // Ends the process now (fatal errors, a launch handed over to the running instance). Any thread.
  virtual void end_process(int code) = 0;  // GTK: fflush + _exit
  // Replaces the process with a new run of the program with `args` (the program path first).
  virtual void restart(const std::vector<std::string>& args) = 0;  // execv("/proc/self/exe")
  // The URLs the system handed over when it launched the program (macOS open-URL events).
  virtual std::vector<std::string> launch_urls() = 0;  // GTK: none; deep links arrive as arguments

  // --- the application as a whole ------------------------------------------------------------
  virtual base::Status show_app() = 0;  // GTK: show and present the windows hide_app hid
  virtual base::Status hide_app() = 0;  // GTK: hide every visible window

  // --- windows -------------------------------------------------------------------------------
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

  // --- menus ---------------------------------------------------------------------------------
  // Each call comes once the framework's model holds the change, so that a backend redrawing a
  // menu from it (menu_entries, menu_item) finds it there; an error makes the framework undo it.
  virtual base::Status create_menu_item(MenuItemId id, const MenuItemSpec& spec) = 0;  // gtk_menu_item_new_with_mnemonic / gtk_check_menu_item_new / gtk_separator_menu_item_new, gtk_widget_add_accelerator
  virtual base::Status create_menu(MenuId id, const std::vector<MenuItemId>& items) = 0;  // gtk_menu_new + gtk_menu_shell_append
  virtual base::Status menu_insert(MenuId menu, MenuItemId item, std::size_t position) = 0;  // gtk_menu_shell_insert
  virtual base::Status menu_remove(MenuId menu, MenuItemId item) = 0;                       // gtk_container_remove
  virtual base::Status menu_item_set_text(MenuItemId item, const std::string& text) = 0;    // gtk_menu_item_set_label
  virtual base::Status menu_item_set_enabled(MenuItemId item, bool enabled) = 0;            // gtk_widget_set_sensitive
  virtual base::Status menu_item_set_checked(MenuItemId item, bool checked) = 0;            // gtk_check_menu_item_set_active (without a menu event)
  // Installs the application menu (GTK: a GtkMenuBar at the top of every window).
  virtual base::Status set_app_menu(MenuId menu) = 0;
  // The standard About item's dialog, over `parent` when it is a window (0: none).
  virtual base::Status show_about(WindowId parent, const AboutMetadata& about) = 0;  // gtk_about_dialog_new, non-modal

  // --- the status item -----------------------------------------------------------------------
  virtual base::Status create_tray(TrayId id, const TraySpec& spec) = 0;  // app_indicator_new + app_indicator_set_status(ACTIVE)
  virtual base::Status tray_set_icon(TrayId id, const std::optional<Image>& icon, bool is_template) = 0;  // app_indicator_set_icon_full (a PNG written to the runtime folder)
  virtual base::Status tray_set_tooltip(TrayId id, const std::optional<std::string>& tooltip) = 0;  // app_indicator_set_title
  virtual base::Status tray_set_title(TrayId id, const std::optional<std::string>& title) = 0;      // app_indicator_set_label
  virtual base::Status tray_set_menu(TrayId id, MenuId menu) = 0;  // app_indicator_set_menu (0: an empty menu)
  // The count pills beside the icon (none: the icon alone).
  virtual base::Status tray_set_pills(TrayId id, const std::vector<TrayPill>& pills) = 0;  // cairo + pango into the icon's PNG, app_indicator_set_icon_full

  // --- dialogs, notifications, the system's URL handler --------------------------------------
  // Shows the dialog without blocking the loop; `on_answer` runs once it is closed, on the main
  // thread (the framework moves it elsewhere).
  virtual base::Status show_message_dialog(DialogId id, const MessageDialogSpec& spec, DialogAnswer on_answer) = 0;  // gtk_message_dialog_new + "response", non-modal
  virtual base::Status show_notification(const NotificationSpec& notification) = 0;  // the Notify call of org.freedesktop.Notifications, sent without waiting (desktop_notify)
  virtual base::Status open_url(const std::string& url) = 0;  // g_app_info_launch_default_for_uri
};

}  // namespace quillmore::framework
