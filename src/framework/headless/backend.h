#pragma once
// The headless backend: every native object lives in memory, and everything the application asks
// of the desktop is recorded for tests to read. Tests drive it through the Driver (driver.h). Its
// operations are spread over files by concern, as the gtk backend's are.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/backend.h"

namespace quillmore::framework::headless {

struct WindowRecord {
  WindowId id = 0;
  WindowSpec spec;  // as built: label, url, title, sizes, visibility, scripts
  url::Url start_url;
  std::optional<url::Url> url;  // the page now shown
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool destroyed = false;
  Geometry geometry;
  std::optional<double> zoom;
  int reloads = 0;
  int prints = 0;
  std::optional<std::int64_t> badge;
  std::optional<TitlebarAccessorySpec> titlebar_accessory;  // the one shown now
  int titlebar_accessory_sets = 0;
  std::vector<std::string> evaluated;  // scripts, in order
  // How often each request was made.
  int shows = 0;
  int hides = 0;
  int minimizes = 0;
  int unminimizes = 0;
  int focuses = 0;
};

struct DialogRecord {
  DialogId id = 0;
  MessageDialogSpec spec;
  std::optional<bool> answer;  // once answered
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  std::string_view name() const override { return "headless"; }

  // AppBackend (loop.cpp)
  base::Status init(BackendEvents& events) override;
  bool is_main_thread() const override;
  bool post(std::function<void()> task) override;
  std::optional<int> run(std::function<void()> on_ready) override;
  void quit(int code) override;
  void end_process(int code) override;
  void restart(const std::vector<std::string>& args) override;
  std::vector<std::string> launch_urls() override;

  base::Status show_app() override;
  base::Status hide_app() override;
  base::Status open_url(const std::string& url) override;

  // WindowBackend (windows.cpp)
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

 private:
  friend class Driver;

  // Fails the operation named `op` with its injected error, if any. Caller holds mutex_.
  std::optional<base::Error> injected_locked(std::string_view op) const;
  WindowRecord* live_window_locked(WindowId id);
  // An operation on what the framework alone keeps (menus, status items): it can only fail.
  base::Status model_op(std::string_view op) const;
  // Ends the loop after `record` (run under mutex_) notes how: queued tasks are dropped, outside
  // the lock, since what they hold may call back into the backend as it is destroyed.
  void end_loop(const std::function<void()>& record);

  mutable std::mutex mutex_;
  std::condition_variable activity_;  // a task was posted, or the runtime's activity changed
  BackendEvents* events_ = nullptr;
  std::thread::id main_thread_;
  std::deque<std::function<void()>> queue_;
  bool loop_ended_ = false;
  std::optional<int> exit_code_;
  std::optional<int> process_end_code_;
  std::vector<std::vector<std::string>> restarts_;
  std::vector<std::string> launch_urls_;
  std::map<std::string, std::string, std::less<>> failures_;  // operation → error text

  std::map<WindowId, WindowRecord> windows_;  // creation order = id order
  std::vector<WindowId> hidden_by_app_;
  int app_shows_ = 0;
  int app_hides_ = 0;
  // Menus and status items are the framework's model alone; the About dialogs are what the
  // platform showed of them.
  std::vector<AboutMetadata> abouts_;
  std::map<DialogId, DialogRecord> dialogs_;
  std::map<DialogId, DialogAnswer> dialog_answers_;
  std::vector<NotificationSpec> notifications_;
  std::vector<std::string> opened_urls_;
  std::vector<Monitor> monitors_{Monitor{{0, 0}, {1920, 1080}, true}};
};

}  // namespace quillmore::framework::headless
