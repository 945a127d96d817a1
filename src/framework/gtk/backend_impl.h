#pragma once
// The GTK backend's one class. Its operations are spread over files by concern (loop, windows,
// web context, menus, status items, dialogs, notifications, badge); all of them run on the main
// thread except post, is_main_thread, end_process and restart.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/download_folder.h"
#include "framework/gtk/gobject_ptr.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/launcher_badge.h"
#include "framework/gtk/session_bus.h"
#include "framework/log_targets.h"

namespace quillmore::desktop_notify {
class Sender;
}  // namespace quillmore::desktop_notify

namespace quillmore::framework::gtk {

inline constexpr std::string_view kTarget = log_targets::gtk;

// One appearance of a menu on screen: the application menu in a window's menu bar, a status
// item's menu, or a submenu under either. The framework keeps the menus; each shell shows them
// with widgets of its own, because a GTK widget can sit in one place only.
struct MenuShell {
  GtkWidget* widget = nullptr;  // GtkMenuBar or GtkMenu; owned by its window, status item or parent item
  MenuId menu = 0;
  WindowId window = 0;               // where standard items act; 0: the focused window
  GtkAccelGroup* accel = nullptr;    // shortcuts go here; none for status-item menus
  std::vector<GtkWidget*> widgets;   // in order
  std::vector<std::shared_ptr<MenuShell>> children;  // submenus shown under this shell
};

struct ItemWidgets {
  std::vector<GtkWidget*> widgets;  // every widget that shows the item now
};

struct MenuShells {
  std::vector<std::weak_ptr<MenuShell>> shells;  // everywhere the menu is shown now
};

class GtkBackend;

// What a window's or web view's signal handler gets: the backend and the window, looked up anew at
// each signal, so that a handler outliving its window finds nothing rather than a dangling entry.
struct WindowRef {
  GtkBackend* backend;
  WindowId id;
};

inline WindowRef* window_ref_of(gpointer data) { return static_cast<WindowRef*>(data); }
inline void drop_window_ref(gpointer data, GClosure*) { delete window_ref_of(data); }

struct WindowEntry {
  WindowId id = 0;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;  // the menu bar's place
  GtkWidget* top_bar = nullptr;  // the row of the menu bar, with the title-bar accessory at its end
  GtkWidget* accessory = nullptr;  // the accessory's button while one is shown
  SignalConnection accessory_clicked;
  WebKitWebView* view = nullptr;
  GtkAccelGroup* accel = nullptr;
  std::shared_ptr<MenuShell> menubar;
  std::optional<Size> last_size;
  std::optional<Position> last_position;
  bool destroying = false;  // destroy_window is tearing it down: no event for it
  bool load_failed = false;  // the current main-frame load failed or was refused at its response
  // The view's own compositing policy, kept aside while it shows the embedded page it opened on.
  std::optional<WebKitHardwareAccelerationPolicy> deferred_acceleration;
  std::vector<SignalConnection> signals;  // the window's and the view's handlers that reach the backend
};

// A view that opens on an embedded page paints it without GPU compositing, and gets its own
// policy back once a page of another scheme commits. Without a GPU (software GL), setting up
// compositing for the first frame costs a few hundred milliseconds of the web process's main
// thread; spent on the start page, it would hold back the page's hand-over to the dashboard by as
// much. The small local page paints just as well without it.
void defer_acceleration(WindowEntry& entry);
void restore_acceleration(WindowEntry& entry);

// Connects a handler that reaches the backend through a WindowRef. The entry owns the connection,
// so the handler goes with the window or with the backend, whichever goes first.
inline void connect_window_handler(GtkBackend* backend, WindowEntry& entry, gpointer instance, const char* signal,
                                   GCallback callback) {
  gulong handler =
      g_signal_connect_data(instance, signal, callback, new WindowRef{backend, entry.id}, drop_window_ref, GConnectFlags(0));
  entry.signals.emplace_back(instance, handler);
}

struct TrayEntry {
  GObjectPtr<AppIndicator> indicator;
  std::shared_ptr<MenuShell> menu;
  std::filesystem::path icon_file;
  // What the picture is drawn from: the indicator host shows one image, so the pills go into it.
  std::optional<Image> icon;
  std::vector<TrayPill> pills;
};

struct DownloadEntry {
  WindowId window = 0;
  std::string url;
  bool refused = false;
  bool failed = false;
  std::filesystem::path destination;      // where the handler wants it
  DownloadPlacer place;                   // how it gets there
  std::optional<DownloadFolder> writing;  // where the web view writes it meanwhile
  GObjectPtr<WebKitDownload> download;  // kept until it finishes
  std::vector<SignalConnection> signals;
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(GtkBackendOptions options);
  ~GtkBackend() override;

  std::string_view name() const override { return "gtk"; }

  // AppBackend (loop.cpp)
  base::Status init(BackendEvents& events) override;
  bool is_main_thread() const override;
  bool post(std::function<void()> task) override;
  std::optional<int> run(std::function<void()> on_ready) override;
  void quit(int code) override;
  void end_process(int code) override;
  void restart(const std::vector<std::string>& args) override;
  std::vector<std::string> launch_urls() override { return {}; }

  base::Status show_app() override;
  base::Status hide_app() override;
  base::Status open_url(const std::string& url) override;

  // WindowBackend (windows.cpp, badge.cpp, titlebar_accessory.cpp)
  base::Status create_window(WindowId id, const WindowSpec& spec, const url::Url& start_url) override;
  base::Status destroy_window(WindowId id) override;
  base::Status show_window(WindowId id) override;
  base::Status hide_window(WindowId id) override;
  base::Status minimize_window(WindowId id) override;
  base::Status unminimize_window(WindowId id) override;
  base::Status focus_window(WindowId id) override;
  base::Result<bool> window_is_focused(WindowId id) override;
  base::Result<bool> window_is_visible(WindowId id) override;
  base::Result<bool> window_is_minimized(WindowId id) override;
  base::Result<url::Url> window_url(WindowId id) override;
  base::Status set_window_title(WindowId id, const std::string& title) override;
  base::Result<Geometry> window_geometry(WindowId id) override;
  base::Status set_window_geometry(WindowId id, const Geometry& geometry) override;
  base::Result<std::vector<Monitor>> monitors() override;
  base::Status set_window_maximized(WindowId id, bool maximized) override;
  base::Status set_window_fullscreen(WindowId id, bool fullscreen) override;
  base::Status eval(WindowId id, const std::string& script) override;
  base::Status set_zoom(WindowId id, double factor) override;
  base::Status reload(WindowId id) override;
  base::Status print(WindowId id) override;
  base::Status set_badge_count(WindowId id, std::optional<std::int64_t> count) override;
  base::Status set_titlebar_accessory(WindowId id, const std::optional<TitlebarAccessorySpec>& accessory) override;

  // MenuBackend (menus.cpp)
  base::Status create_menu_item(MenuItemId id, const MenuItemSpec& spec) override;
  base::Status create_menu(MenuId id, const std::vector<MenuItemId>& items) override;
  base::Status menu_insert(MenuId menu, MenuItemId item, std::size_t position) override;
  base::Status menu_remove(MenuId menu, MenuItemId item) override;
  base::Status menu_item_set_text(MenuItemId item, const std::string& text) override;
  base::Status menu_item_set_enabled(MenuItemId item, bool enabled) override;
  base::Status menu_item_set_checked(MenuItemId item, bool checked) override;
  base::Status set_app_menu(MenuId menu) override;
  base::Status show_about(WindowId parent, const AboutMetadata& about) override;

  // TrayBackend (tray.cpp)
  base::Status create_tray(TrayId id, const TraySpec& spec) override;
  base::Status tray_set_icon(TrayId id, const std::optional<Image>& icon, bool is_template) override;
  base::Status tray_set_tooltip(TrayId id, const std::optional<std::string>& tooltip) override;
  base::Status tray_set_title(TrayId id, const std::optional<std::string>& title) override;
  base::Status tray_set_menu(TrayId id, MenuId menu) override;
  base::Status tray_set_pills(TrayId id, const std::vector<TrayPill>& pills) override;

  // DialogBackend (dialogs.cpp)
  base::Status show_message_dialog(DialogId id, const MessageDialogSpec& spec, DialogAnswer on_answer) override;

  // NotificationBackend (notifications.cpp)
  base::Status show_notification(const NotificationSpec& notification) override;

  // --- for the signal handlers of the files below (main thread) ------------------------------
  BackendEvents& events() { return *events_; }
  WindowEntry* window_entry(WindowId id);
  WindowEntry* window_of_view(WebKitWebView* view);
  WindowEntry* window_of_widget(GtkWidget* toplevel);
  // The window a standard menu item acts on: the shell's own, else the focused one, else any.
  WindowEntry* acting_window(WindowId preferred);
  void forget_window(WindowId id);  // the native window is gone

  void menu_item_chosen(MenuItemId item, WindowId window, GtkWidget* widget);
  void item_widget_gone(MenuItemId item, GtkWidget* widget);

  void download_started(WebKitDownload* download);
  gboolean download_decide_destination(WebKitDownload* download, const char* suggested);
  void download_failed(WebKitDownload* download);
  void download_finished(WebKitDownload* download);
  // Stops the downloads still running and removes their private folders with the partial files:
  // the process is ending and nothing would finish them.
  void cancel_downloads();

  const GtkBackendOptions& options() const { return options_; }

  // --- what the backend's own tests look at ----------------------------------------------------
  GtkWindow* native_window(WindowId id);
  AppIndicator* native_indicator(TrayId id);
  std::filesystem::path tray_icon_file(TrayId id) const;
  WebKitWebContext* native_web_context() const { return web_context_.get(); }

 private:
  base::Status ensure_web_context();
  std::filesystem::path web_extension_dir() const;
  void connect_view_signals(WindowEntry& entry);

  std::shared_ptr<MenuShell> show_menu(GtkWidget* shell_widget, MenuId menu, WindowId window, GtkAccelGroup* accel);
  void render(MenuShell& shell);
  void render_menu_everywhere(MenuId menu);
  GtkWidget* make_item_widget(MenuItemId id, const MenuItemSpec& spec, MenuShell& shell);
  void install_menubar(WindowEntry& entry);
  void run_edit_item(PredefinedKind kind, WindowId window);
  void set_widget_checked_silently(GtkWidget* widget, bool checked);

  base::Result<std::filesystem::path> write_tray_icon(TrayId id, const std::vector<std::uint8_t>& png);
  // Draws the entry's icon and pills into a new PNG and shows it.
  base::Status show_tray_picture(TrayId id, TrayEntry& entry);

  GtkBackendOptions options_;
  BackendEvents* events_ = nullptr;
  std::thread::id main_thread_;
  std::atomic<bool> loop_running_{false};
  std::atomic<bool> loop_ended_{false};
  int exit_code_ = 0;
  std::vector<guint> quit_signal_sources_;  // SIGTERM, SIGINT and SIGHUP, watched on the loop

  GObjectPtr<WebKitWebContext> web_context_;
  SignalConnection download_started_;
  std::map<WindowId, std::unique_ptr<WindowEntry>> windows_;
  std::vector<WindowId> hidden_by_app_;

  std::map<MenuItemId, ItemWidgets> items_;
  std::map<MenuId, MenuShells> menus_;
  bool setting_check_ = false;  // a check mark set by the program, not a click

  std::map<TrayId, TrayEntry> trays_;
  std::uint64_t tray_icon_serial_ = 0;

  // Notifications: the sender on the session connection, made with it, and the program's icon file.
  std::shared_ptr<desktop_notify::Sender> notify_sender_;
  std::filesystem::path notification_icon_;

  std::map<WebKitDownload*, DownloadEntry> downloads_;
  SessionBus session_bus_;  // before what uses it, so that it goes last
  LauncherBadge badge_{session_bus_, options_.desktop_entry};
};

}  // namespace quillmore::framework::gtk
